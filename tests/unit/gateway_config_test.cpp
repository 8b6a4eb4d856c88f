#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install_root_fixture.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/manifests.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace velmorrane::test_support;

const DeploymentSettings DEPLOYMENT{"amber_falcon_river_silent_oak"};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The record a new installation writes, edge and PDS parts applied.
Result<GatewayApplicationManifest> installed_record(const InstallContext& context,
                                                    const DeploymentSettings& deployment = DEPLOYMENT) {
  auto m = gateway_manifest_for_install(context, deployment);
  apply_gateway_edge_urls(m, context.edge_hostname, context.edge_public_port);
  if (auto s = apply_pds_fields_to_gateway_manifest(m, context.pds_provider, context.custom_pds_url); !s)
    return s.take_error();
  return m;
}

std::string appview_url() {
  return resolve_pds_oauth(PdsProvider::Bluesky, std::nullopt)->atproto_appview_url;
}

TEST(GatewayManifest, WrittenFileMatchesGoldenKeyOrder) {
  TempDir dir;
  auto context = new_install_context("/Users/alice/.velmorrane");
  context.pds_provider = PdsProvider::Local;
  auto record = installed_record(context);
  ASSERT_TRUE(record.ok()) << record.error();
  const auto path = dir.path() / "gateway.json";
  ASSERT_TRUE(write_json_file(path, *record).ok());

  std::string expected = read_text(golden_path("gateway-local-provider.json"));
  expected = replace_all(expected, "{password}", DEPLOYMENT.local_database_password);
  expected = replace_all(expected, "{appview}", appview_url());
  EXPECT_EQ(read_text(path), expected);
  EXPECT_EQ(file_mode(path), 0600u);
}

TEST(GatewayManifest, InstallRecordFollowsTheContext) {
  struct Case {
    const char* name;
    std::string host;
    std::string topology;
    PdsProvider provider;
    std::vector<std::string> cors;
    bool deployment_mode;
    bool issuer_origin;
  };
  const Case cases[] = {
      {"loopback host gives one origin",
       "127.0.0.1",
       "self_hosted",
       PdsProvider::Bluesky,
       {"http://127.0.0.1:35480"},
       true,
       false},
      {"named host gives two, loopback first",
       "home.example",
       "self_hosted",
       PdsProvider::Velmorrane,
       {"http://127.0.0.1:35480", "http://home.example:35480"},
       true,
       false},
      {"other topology has no deployment mode",
       "velmorrane.localhost",
       "hosted",
       PdsProvider::Local,
       {"http://127.0.0.1:35480", "http://velmorrane.localhost:35480"},
       false,
       true},
  };
  for (const auto& c : cases) {
    auto context = new_install_context("/r", c.host);
    context.hosting_topology = c.topology;
    context.pds_provider = c.provider;
    context.gateway_bind_port = 4000;  // the gateway listens on its fixed port regardless
    auto record = installed_record(context);
    ASSERT_TRUE(record.ok()) << c.name << ": " << record.error();
    auto json = record->to_json();
    EXPECT_EQ(json["public_base_url"], "http://127.0.0.1:35480") << c.name;
    EXPECT_EQ(json["cors_allowed_origins"], Json(c.cors)) << c.name;
    EXPECT_EQ(json["port"], 38080) << c.name;
    EXPECT_EQ(json.contains("deployment_mode"), c.deployment_mode) << c.name;
    EXPECT_EQ(json.contains("pds_oauth_issuer_origin"), c.issuer_origin) << c.name;
    EXPECT_EQ(json["pds_signup_enabled"], false) << c.name;
  }
}

TEST(GatewayManifest, PasswordIsPercentEncodedInTheDatabaseUrlsOnly) {
  const DeploymentSettings odd{"p@ss:w/rd%"};
  auto m = gateway_manifest_for_install(new_install_context("/r"), odd);
  EXPECT_EQ(m.database_url, "postgres://velmorrane_gateway:p%40ss%3Aw%2Frd%25@127.0.0.1:35432/velmorrane");
  EXPECT_EQ(m.database_admin_url, "postgres://velmorrane:p%40ss%3Aw%2Frd%25@127.0.0.1:35432/velmorrane");
  EXPECT_EQ(m.postgres_password, "p@ss:w/rd%");
}

TEST(GatewayManifest, PdsFieldChecks) {
  auto context = new_install_context("/r");
  context.pds_provider = PdsProvider::Custom;

  context.custom_pds_url = appview_url();
  auto same = installed_record(context);
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(same.error(),
            "Gateway manifest atproto_appview_url must not equal pds_url (use the public AppView for Bluesky "
            "handles)");

  // A refused custom URL passes its own message on and leaves the record alone.
  context.custom_pds_url = "   ";
  auto m = gateway_manifest_for_install(context, DEPLOYMENT);
  auto refused = apply_pds_fields_to_gateway_manifest(m, PdsProvider::Custom, context.custom_pds_url);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), resolve_pds_oauth(PdsProvider::Custom, context.custom_pds_url).error());
  EXPECT_EQ(m.atproto_appview_url, std::nullopt);
}

TEST(GatewayManifest, StrictReading) {
  auto record = installed_record(new_install_context("/r"));
  ASSERT_TRUE(record.ok());
  const Json valid = record->to_json();
  auto with = [&](std::string_view key, Json value) {
    Json j = valid;
    if (value.is_discarded())
      j.erase(std::string(key));
    else
      j[std::string(key)] = std::move(value);
    return to_pretty_json(j);
  };
  std::string duplicated = to_pretty_json(valid);
  duplicated.insert(duplicated.find("\"host\""), "\"host\": \"0.0.0.0\",\n  ");
  struct Case {
    const char* name;
    std::string text;
    const char* expected_part;
  };
  const Case cases[] = {
      {"port above 16 bits", with("port", 70000u), "`port`"},
      {"origins not a list", with("cors_allowed_origins", "http://x"), "`cors_allowed_origins`"},
      {"origin not a string", with("cors_allowed_origins", Json::array({1})), "`cors_allowed_origins`"},
      {"log filter missing", with(GATEWAY_LOG_FILTER_KEY, Json(Json::value_t::discarded)),
       "missing field `log_filter`"},
      {"sign-up flag as text", with("pds_signup_enabled", "no"), "`pds_signup_enabled`"},
      {"duplicate key", duplicated, "duplicate field `host`"},
      {"not an object", "\"text\"", "struct GatewayApplicationManifest"},
  };
  for (const auto& c : cases) {
    auto parsed = GatewayApplicationManifest::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_THAT(parsed.error(), HasSubstr(c.expected_part)) << c.name;
  }

  // Optional keys may be null or absent.
  Json nulls = valid;
  nulls["pds_url"] = nullptr;
  nulls.erase("deployment_mode");
  auto lenient = GatewayApplicationManifest::from_json(nulls);
  ASSERT_TRUE(lenient.ok()) << lenient.error();
  EXPECT_EQ(lenient->pds_url, std::nullopt);
  EXPECT_EQ(lenient->deployment_mode, std::nullopt);
}

// An install root holding a gateway file and, when given, a profile.
struct RepairFixture {
  TempDir dir;
  InstallLayout layout = install_layout(dir.path());

  void write_gateway(const Json& json) { write_text(layout.gateway_manifest, to_pretty_json(json)); }
  void write_profile(const InstallContext& context) {
    ASSERT_TRUE(write_json_file(layout.profile, InstallerProfile::from_context(context)).ok());
  }
  Json gateway() { return Json::parse(read_text(layout.gateway_manifest)); }
};

TEST(RepairGatewayManifest, LeavesAFileThatNeedsNothingUntouched) {
  RepairFixture f;
  auto context = new_install_context(f.dir.path());
  f.write_profile(context);
  auto record = installed_record(context);
  ASSERT_TRUE(record.ok());
  Json json = record->to_json();
  json["extra"] = "kept while untouched";
  f.write_gateway(json);
  ::chmod(f.layout.gateway_manifest.c_str(), 0644);
  // An old modification time shows any rewrite, however fast.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.layout.gateway_manifest.c_str(), old_times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(f.layout.gateway_manifest.c_str(), &before), 0);
  const std::string bytes = read_text(f.layout.gateway_manifest);

  auto repaired = repair_gateway_manifest(f.dir.path());
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_FALSE(*repaired);

  struct stat after {};
  ASSERT_EQ(::stat(f.layout.gateway_manifest.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(file_mode(f.layout.gateway_manifest), 0644u);
  EXPECT_EQ(read_text(f.layout.gateway_manifest), bytes);
}

TEST(RepairGatewayManifest, FillsMissingPdsKeysAndKeepsTheLoopbackUrl) {
  RepairFixture f;
  auto context = new_install_context(f.dir.path(), "home.example");
  context.pds_provider = PdsProvider::Local;
  f.write_profile(context);
  Json json = gateway_manifest_for_install(context, DEPLOYMENT).to_json();
  json["public_base_url"] = "http://127.0.0.1:35480";
  json["cors_allowed_origins"] = Json::array({"http://old.example"});
  json["extra"] = "dropped on rewrite";
  f.write_gateway(json);
  ::chmod(f.layout.gateway_manifest.c_str(), 0644);

  auto repaired = repair_gateway_manifest(f.dir.path());
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_TRUE(*repaired);
  Json now = f.gateway();
  EXPECT_EQ(now["pds_handle_domain"], "test");
  EXPECT_EQ(now["pds_oauth_issuer_origin"], "http://localhost:3000");
  // Only the PDS part was due: the origins stay as they were.
  EXPECT_EQ(now["cors_allowed_origins"], Json::array({"http://old.example"}));
  EXPECT_FALSE(now.contains("extra"));
  EXPECT_EQ(file_mode(f.layout.gateway_manifest), 0600u);
}

TEST(RepairGatewayManifest, WithoutAProfileUsesTheDefaults) {
  RepairFixture f;
  Json json = gateway_manifest_for_install(new_install_context(f.dir.path()), DEPLOYMENT).to_json();
  json["public_base_url"] = "http://velmorrane.example:35480";
  json["atproto_appview_url"] = "http://127.0.0.1:3000";
  json["pds_url"] = "http://127.0.0.1:3000";
  f.write_gateway(json);
  write_text(f.layout.profile, "not a profile");

  auto repaired = repair_gateway_manifest(f.dir.path());
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_TRUE(*repaired);
  Json now = f.gateway();
  EXPECT_EQ(now["public_base_url"], "http://127.0.0.1:35480");
  EXPECT_EQ(now["cors_allowed_origins"],
            Json(gateway_cors_allowed_origins(DEFAULT_EDGE_HOSTNAME, EDGE_PUBLIC_PORT)));
  EXPECT_EQ(now["atproto_appview_url"], appview_url());
  EXPECT_EQ(now["pds_url"], resolve_pds_oauth(PdsProvider::Bluesky, std::nullopt)->pds_url);
}

TEST(RepairGatewayManifest, Failures) {
  RepairFixture f;
  // No file at all, or a folder in its place: nothing to repair.
  EXPECT_FALSE(*repair_gateway_manifest(f.dir.path()));
  std::filesystem::create_directories(f.layout.gateway_manifest);
  EXPECT_FALSE(*repair_gateway_manifest(f.dir.path()));
  std::filesystem::remove(f.layout.gateway_manifest);

  // The error names the position, never the password in the file.
  write_text(f.layout.gateway_manifest, "{\"postgres_password\": \"amber_falcon_river_silent_oak\",,}");
  auto broken = repair_gateway_manifest(f.dir.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), StartsWith("Invalid gateway manifest: "));
  EXPECT_THAT(broken.error(), ::testing::Not(HasSubstr("amber")));

  // A PDS failure ends the repair before anything is written.
  auto context = new_install_context(f.dir.path());
  context.pds_provider = PdsProvider::Custom;
  f.write_profile(context);
  Json json = gateway_manifest_for_install(context, DEPLOYMENT).to_json();
  json["public_base_url"] = "http://elsewhere:1";
  f.write_gateway(json);
  const std::string bytes = read_text(f.layout.gateway_manifest);
  auto refused = repair_gateway_manifest(f.dir.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), resolve_pds_oauth(PdsProvider::Custom, std::nullopt).error());
  EXPECT_EQ(read_text(f.layout.gateway_manifest), bytes);
}

}  // namespace
}  // namespace velmorrane::self_hosted
