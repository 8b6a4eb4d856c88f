#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cli_session.hpp"
#include "commands/command_bodies.hpp"
#include "commands/settings.hpp"
#include "installed_home.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/pds_provider.hpp"

namespace velmorrane::installer {
namespace {

namespace fs = std::filesystem;
namespace sh = self_hosted;
using sh::PdsProvider;
using velmorrane::testing::InstalledHome;
using velmorrane::testing::ScopedEnv;

std::string answered_host(const commands::Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.error();
  return reply.ok() ? reply->at("edge_hostname").get<std::string>() : std::string();
}
std::string answered_provider(const commands::Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.error();
  return reply.ok() ? reply->at("pds").at("provider").get<std::string>() : std::string();
}

// Every file below a folder, relative to it, but for the lock file that
// keeps two installer processes from changing the installation at once.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.path().filename() != ".velmorrane.lock") names.push_back(fs::relative(e.path(), folder).string());
  return names;
}

TEST(SettingsCommands, FreshStartAnswersTheDefaultsAndTouchesNothing) {
  InstalledHome home;
  AppState state(home.engine());
  auto reply = commands::get_self_hosted_settings(state);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(answered_host(reply), sh::DEFAULT_EDGE_HOSTNAME);
  EXPECT_EQ(answered_provider(reply), "bluesky");
  EXPECT_EQ(reply->at("pds").at("customPdsUrl"), nullptr);
  EXPECT_EQ(reply->at("loopback_edge_url"), "http://127.0.0.1:35480");
  EXPECT_TRUE(files_below(home.home()).empty());
  EXPECT_FALSE(fs::exists(home.sandbox().paths().hosts_file));
  EXPECT_EQ(home.starts_of_gateway_and_edge(), (std::vector<std::size_t>{0, 0}));
}

TEST(SettingsCommands, CustomProviderNeedsAUrlAndNothingChangesWithout) {
  InstalledHome home;
  const std::string empty_url_message = sh::normalize_pds_base_url("").error();
  for (const std::optional<std::string>& url :
       {std::optional<std::string>{}, std::optional<std::string>{"  \t "}}) {
    AppState state(home.engine());
    state.pds_provider.set(PdsProvider::Local);
    state.custom_pds_url.set("http://before.example");
    auto reply = commands::set_pds_provider(state, PdsProvider::Custom, url);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), empty_url_message);
    EXPECT_EQ(state.pds_provider.get(), PdsProvider::Local);
    EXPECT_EQ(state.custom_pds_url.get(), "http://before.example");
  }
}

TEST(SettingsCommands, TheUrlIsKeptAsSentForEveryProvider) {
  InstalledHome home;
  struct Case {
    PdsProvider provider;
    std::optional<std::string> sent;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {PdsProvider::Local, "  https://pds.example.com  ", "  https://pds.example.com  "},
      {PdsProvider::Local, "   ", std::nullopt},
      {PdsProvider::Bluesky, std::nullopt, std::nullopt},
      {PdsProvider::Custom, " pds.example.com ", " pds.example.com "},
  };
  for (const auto& c : cases) {
    AppState state(home.engine());
    state.custom_pds_url.set("http://before.example");
    auto reply = commands::set_pds_provider(state, c.provider, c.sent);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(state.pds_provider.get(), c.provider);
    EXPECT_EQ(state.custom_pds_url.get(), c.kept) << c.sent.value_or("<none>");
    EXPECT_EQ(answered_provider(reply), sh::pds_provider_text(c.provider));
  }
  // No installation: the choice stays in the state only.
  EXPECT_TRUE(files_below(home.home()).empty());
}

TEST(SettingsCommands, EdgeHostnameIsStoredInNormalFormOrRefused) {
  InstalledHome home;
  AppState state(home.engine());
  state.pds_provider.set(PdsProvider::Velmorrane);
  auto reply = commands::set_edge_hostname(state, "My-Mac.LOCALHOST.");
  EXPECT_EQ(answered_host(reply), "my-mac.localhost");
  EXPECT_EQ(answered_provider(reply), "velmorrane");
  EXPECT_EQ(state.edge_hostname.get(), "my-mac.localhost");

  auto refused = commands::set_edge_hostname(state, "my mac.localhost");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Hostname must not contain spaces, slashes, or port numbers.");
  EXPECT_EQ(state.edge_hostname.get(), "my-mac.localhost");
  EXPECT_TRUE(files_below(home.home()).empty());
}

TEST(SettingsCommands, LegacyHostnameIsMigratedOnce) {
  InstalledHome home;
  home.install(home.context(std::string(sh::LEGACY_EDGE_HOSTNAME)));
  const std::string with_legacy = sh::add_hosts_entry("127.0.0.1 localhost\n", sh::LEGACY_EDGE_HOSTNAME);
  home.sandbox().write_hosts(with_legacy);

  AppState state(home.engine());
  auto first = commands::get_self_hosted_settings(state);
  EXPECT_EQ(answered_host(first), sh::DEFAULT_EDGE_HOSTNAME);
  EXPECT_EQ(state.edge_hostname.get(), sh::DEFAULT_EDGE_HOSTNAME);

  const auto migrated = home.context();
  EXPECT_EQ(home.profile().edge_hostname, sh::DEFAULT_EDGE_HOSTNAME);
  EXPECT_EQ(home.gateway().cors_allowed_origins,
            sh::gateway_cors_allowed_origins(sh::DEFAULT_EDGE_HOSTNAME, sh::EDGE_PUBLIC_PORT));
  EXPECT_EQ(home.read(home.layout().caddyfile), sh::caddyfile_text(migrated));
  EXPECT_FALSE(sh::hosts_text_has_entry(home.sandbox().hosts(), sh::LEGACY_EDGE_HOSTNAME));
  EXPECT_NE(home.sandbox().hosts().find("127.0.0.1 localhost"), std::string::npos);
  // Both services reloaded once.
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 1}), (std::vector<std::size_t>{1, 1}));

  const std::string profile_text = home.read(home.layout().profile);
  auto second = commands::get_self_hosted_settings(state);
  EXPECT_EQ(answered_host(second), sh::DEFAULT_EDGE_HOSTNAME);
  EXPECT_EQ(home.read(home.layout().profile), profile_text);
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 1}), (std::vector<std::size_t>{1, 1}));
}

TEST(SettingsCommands, GatewayLoopbackAddressIsRepairedOnRead) {
  InstalledHome home;
  home.install(home.context());
  auto gateway = home.gateway();
  const auto untouched = gateway;
  gateway.public_base_url = "http://localhost:35480";
  home.write_gateway(gateway);

  AppState state(home.engine());
  ASSERT_TRUE(commands::get_self_hosted_settings(state).ok());
  auto repaired = home.gateway();
  EXPECT_EQ(repaired.public_base_url, "http://127.0.0.1:35480");
  EXPECT_EQ(repaired.to_json(), untouched.to_json());
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 1}), (std::vector<std::size_t>{1, 1}));

  // Nothing left to repair: no rewrite, no reload.
  ASSERT_TRUE(commands::get_self_hosted_settings(state).ok());
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 1}), (std::vector<std::size_t>{1, 1}));
}

TEST(SettingsCommands, UnreadableRecordsEndTheReadAndLeaveTheStateAlone) {
  struct Case {
    const char* name;
    bool broken_profile;  // else the gateway configuration is broken
    std::string text;
    std::string message_prefix;
  };
  const Case cases[] = {
      {"profile not JSON", true, "{\"schema_version\": 1,", "Invalid installer profile: "},
      {"profile of the wrong shape", true, "[]", "Invalid installer profile: "},
      {"gateway not JSON", false, "not json", "Invalid gateway manifest: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledHome home;
    home.install(home.context("other.localhost"));
    const auto broken = c.broken_profile ? home.layout().profile : home.layout().gateway_manifest;
    ASSERT_TRUE(write_file_atomic(broken, c.text).ok());

    AppState state(home.engine());
    state.edge_hostname.set("mine.localhost");
    state.pds_provider.set(PdsProvider::Local);
    auto reply = commands::get_self_hosted_settings(state);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind(c.message_prefix, 0), 0u) << reply.error();
    EXPECT_GT(reply.error().size(), c.message_prefix.size());
    EXPECT_EQ(state.edge_hostname.get(), "mine.localhost");
    EXPECT_EQ(state.pds_provider.get(), PdsProvider::Local);
    EXPECT_EQ(home.read(broken), c.text);
  }
}

TEST(SettingsCommands, OnceInstalledTheProfileWins) {
  InstalledHome home;
  auto installed = home.context("a.localhost");
  installed.pds_provider = PdsProvider::Local;
  home.install(installed);

  AppState state(home.engine());
  state.pds_provider.set(PdsProvider::Velmorrane);
  auto set = commands::set_edge_hostname(state, "b.localhost");
  EXPECT_EQ(answered_host(set), "b.localhost");
  EXPECT_EQ(answered_provider(set), "local");
  EXPECT_EQ(state.edge_hostname.get(), "b.localhost");

  auto read = commands::get_self_hosted_settings(state);
  EXPECT_EQ(answered_host(read), "a.localhost");
  EXPECT_EQ(answered_provider(read), "local");
  EXPECT_EQ(state.edge_hostname.get(), "a.localhost");
  EXPECT_EQ(state.pds_provider.get(), PdsProvider::Local);

  auto host = resolve_edge_hostname(state);
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(*host, "a.localhost");
}

TEST(SettingsCommands, NewProviderIsWrittenIntoAnInstallation) {
  InstalledHome home;
  home.install(home.context());
  AppState state(home.engine());
  auto reply = commands::set_pds_provider(state, PdsProvider::Custom, " https://pds.example.com/ ");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(home.profile().pds_provider, PdsProvider::Custom);
  EXPECT_EQ(home.profile().pds_custom_url, " https://pds.example.com/ ");
  EXPECT_EQ(home.gateway().pds_url, "https://pds.example.com");
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 1}), (std::vector<std::size_t>{1, 1}));

  const PdsConfig resolved = resolve_pds_config(state);
  EXPECT_EQ(resolved.provider, PdsProvider::Custom);
  EXPECT_EQ(resolved.custom_pds_url, " https://pds.example.com/ ");
}

TEST(SettingsCommands, AChoiceTheInstallationCannotTakeIsAnsweredAsTheFailure) {
  InstalledHome home;
  home.install(home.context());
  ASSERT_TRUE(write_file_atomic(home.layout().gateway_manifest, "{").ok());
  AppState state(home.engine());
  auto reply = commands::set_pds_provider(state, PdsProvider::Local, std::nullopt);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().rfind("Invalid gateway manifest: ", 0), 0u) << reply.error();
  EXPECT_EQ(home.starts_of_gateway_and_edge(), (std::vector<std::size_t>{0, 0}));
}

// The settings are read on the main thread, at every start: a FIFO as the
// profile must not freeze the window, nor a huge one abort the program. Run
// through the core program, so that a hang ends in the conversation's time
// limit rather than holding up the tests.
TEST(SettingsCommands, AProfileThatIsNoRegularFileOrTooLargeIsAnsweredAsAFailure) {
  for (const auto& row : velmorrane::testing::fifo_and_huge_file(sh::MAX_RECORD_BYTES)) {
    SCOPED_TRACE(row.name);
    velmorrane::testing::TempDir home;
    const auto profile = sh::install_layout(home.path() / ".velmorrane").profile;
    fs::create_directories(profile.parent_path());
    row.make(profile);
    auto replies = velmorrane::testing::converse(
        {home.path(), std::nullopt, {}},
        {R"({"cmd":"get_self_hosted_settings"})", R"({"cmd":"set_pds_provider","args":{"provider":"local"}})",
         R"({"cmd":"set_edge_hostname","args":{"edgeHostname":"mine.localhost"}})"});
    ASSERT_EQ(replies.size(), 3u);
    const std::string fault = "Cannot read " + profile.string() + ": " + row.fault;
    EXPECT_EQ(replies[0]["err"], fault) << replies[0];
    EXPECT_EQ(replies[1]["err"], fault) << replies[1];
    // Choosing a host name reads no file; the provider falls back to its default.
    EXPECT_EQ(replies[2]["ok"]["edge_hostname"], "mine.localhost") << replies[2];
    EXPECT_EQ(replies[2]["ok"]["pds"]["provider"], "bluesky") << replies[2];
  }
}

TEST(SettingsResolvers, WithoutHomeTheStateDecides) {
  InstalledHome home;
  ScopedEnv no_home("HOME", std::nullopt);
  AppState state(home.engine());
  state.edge_hostname.set("");
  EXPECT_EQ(resolve_edge_hostname(state).value_or("<failed>"), sh::DEFAULT_EDGE_HOSTNAME);
  state.edge_hostname.set("Bad Name");
  auto refused = resolve_edge_hostname(state);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Hostname must not contain spaces, slashes, or port numbers.");

  state.pds_provider.set(PdsProvider::Local);
  state.custom_pds_url.set(" x ");
  const PdsConfig pds = resolve_pds_config(state);
  EXPECT_EQ(pds.provider, PdsProvider::Local);
  EXPECT_EQ(pds.custom_pds_url, " x ");
}

}  // namespace
}  // namespace velmorrane::installer
