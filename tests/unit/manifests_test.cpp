/*
 * Checks how the installer profile is written and read back, and how unreadable profiles and
 * gateway manifests are refused. The main path runs from an install context through
 * InstallerProfile to a JSON file and back to a context; the tests feed it valid, altered and
 * broken texts along the way. Two kinds of reader are held apart: the strict ones return an error
 * that names the fault, while the load functions swallow the fault and return a default or
 * nothing. Most altered texts come from one helper that changes a single member of a valid
 * profile, so a failure can be traced to that member.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install_root_fixture.hpp"
#include "self_hosted/manifests.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace velmorrane::test_support;
namespace fs = std::filesystem;

// A valid profile with one member replaced (or removed when `value` is
// empty), for the reading rules.
std::string profile_text_with(std::string_view key, std::string_view value) {
  Json j = InstallerProfile::from_context(new_install_context("/Users/alice/.velmorrane")).to_json();
  // The value is JSON text, not a plain string: a port is passed as 70000, but a provider needs
  // its own quotes, as in "\"local\"". An empty value stands for removal, so an empty JSON string
  // would have to be passed as a pair of quotes.
  if (value.empty())
    j.erase(std::string(key));
  else
    j[std::string(key)] = Json::parse(value);
  return to_pretty_json(j);
}

TEST(InstallerProfile, WrittenFileMatchesGoldenKeyOrderWithoutFinalLineBreak) {
  TempDir dir;
  auto context = new_install_context("/Users/alice/.velmorrane");
  context.pds_provider = PdsProvider::Custom;
  context.custom_pds_url = " https://pds.example.org ";
  const auto path = dir.path() / "profile.json";
  ASSERT_TRUE(write_json_file(path, InstallerProfile::from_context(context)).ok());
  // The two files are compared as whole texts, so a changed key order, other indentation or an
  // added final line break each fail the test.
  EXPECT_EQ(read_text(path), read_text(golden_path("installer-profile.json")));
}

TEST(InstallerProfile, ContextWithoutCustomUrlLeavesTheKeyOut) {
  auto json = InstallerProfile::from_context(new_install_context("/r")).to_json();
  // No URL means no key, not a null. The reader accepts both forms, as the lenient test below
  // shows.
  EXPECT_FALSE(json.contains("pds_custom_url"));
  EXPECT_EQ(json["pds_provider"], "bluesky");
}

TEST(InstallerProfile, StrictReadingRejectsBrokenProfiles) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected_part;
  };
  const std::string valid = profile_text_with("kind", "\"velmorrane.installer.profile_v1\"");
  std::string duplicated = valid;
  // The second key is inserted into the text because a parsed JSON object would keep only one of
  // the two. The reader has to notice the repetition instead of silently taking either value.
  duplicated.insert(duplicated.find("\"platform\""), "\"platform\": \"linux\",\n  ");
  // Each row breaks one rule, and the expected part is just the piece of the message that
  // identifies it. Ports must fit in 16 bits, 0 to 65535, so 70000 and -1 are refused by field
  // name, while a quoted number is refused for its type.
  const Case cases[] = {
      {"port above 16 bits", profile_text_with("postgres_port", "70000"), "`postgres_port`"},
      {"negative port", profile_text_with("edge_public_port", "-1"), "`edge_public_port`"},
      {"port as text", profile_text_with("gateway_bind_port", "\"38080\""), "invalid type"},
      {"host name missing", profile_text_with("edge_hostname", ""), "missing field `edge_hostname`"},
      {"host name a number", profile_text_with("edge_hostname", "5"), "`edge_hostname`"},
      {"unknown provider", profile_text_with("pds_provider", "\"mastodon\""), "unknown variant"},
      {"custom URL a number", profile_text_with("pds_custom_url", "1"), "`pds_custom_url`"},
      {"duplicate key", duplicated, "duplicate field `platform`"},
      {"not an object", "[1, 2]", "struct InstallerProfile"},
      {"not JSON", "{\"schema_version\": 1,", "line 1"},
  };
  for (const auto& c : cases) {
    auto parsed = InstallerProfile::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_THAT(parsed.error(), HasSubstr(c.expected_part)) << c.name;
  }
}

TEST(InstallerProfile, LenientWhereTheFormatAllows) {
  Json j = Json::parse(profile_text_with("kind", "\"something.else\""));
  j["schema_version"] = 7u;
  j["extra"] = {{"nested", true}};
  j.erase("pds_provider");
  j["pds_custom_url"] = nullptr;
  // Five departures are accepted at once: another kind, another schema version, an unknown key, no
  // provider and a null URL. The version is kept as read, the provider falls back to Bluesky and
  // the null URL becomes none.
  auto parsed = InstallerProfile::from_json(j);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->pds_provider, PdsProvider::Bluesky);
  EXPECT_EQ(parsed->pds_custom_url, std::nullopt);
  EXPECT_EQ(parsed->schema_version, 7u);

  // The provider's object form is read as well.
  j["pds_provider"] = {{"local", nullptr}};
  auto object_form = InstallerProfile::from_json(j);
  ASSERT_TRUE(object_form.ok()) << object_form.error();
  EXPECT_EQ(object_form->pds_provider, PdsProvider::Local);
}

TEST(InstallerProfile, WriteEndsAtOwnerOnlyModeEvenOverAWiderFile) {
  TempDir dir;
  const auto fresh = dir.path() / "fresh.json";
  const auto older = dir.path() / "older.json";
  // The existing file gets other content and a mode of 0644, so the write has to replace both. A
  // mode applied only when a file is created would leave this one readable by others.
  write_text(older, "{}");
  ::chmod(older.c_str(), 0644);
  const auto profile = InstallerProfile::from_context(new_install_context(dir.path()));
  ASSERT_TRUE(write_json_file(fresh, profile).ok());
  ASSERT_TRUE(write_json_file(older, profile).ok());
  EXPECT_EQ(file_mode(fresh), 0600u);
  EXPECT_EQ(file_mode(older), 0600u);
  EXPECT_EQ(read_text(older), read_text(fresh));
}

TEST(InstallerProfile, WriteFailureIsTheSystemsErrorText) {
  TempDir dir;
  // The parent folder does not exist and the write does not create it. The error is the bare
  // system text without a path, so a caller that wants to name the file has to add it; the reading
  // side, by contrast, names its path.
  auto written = write_json_file(dir.path() / "missing" / "profile.json",
                                 InstallerProfile::from_context(new_install_context(dir.path())));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST(InstallContextFromProfile, UsesTheGivenRootAndTheNormalFormOfTheHostName) {
  TempDir dir;
  // Both the root and the host name stored here differ from what the context should hold in the
  // end, so the checks below show which source wins.
  auto stored = new_install_context("/somewhere/else", "  Home.Example.  ");
  stored.pds_provider = PdsProvider::Local;
  stored.edge_public_port = 36000;
  ASSERT_TRUE(
      write_json_file(install_layout(dir.path()).profile, InstallerProfile::from_context(stored)).ok());

  auto context = install_context_from_profile(dir.path());
  ASSERT_TRUE(context.ok()) << context.error();
  // The folder the profile was read from wins over the stored "/somewhere/else", and the Postgres
  // data folder follows it. An installation that was moved is thus not pointed back at its old
  // place.
  EXPECT_EQ(context->install_root, dir.path());
  EXPECT_EQ(context->postgres_data_dir, dir.path() / "postgres");
  // "  Home.Example.  " loses its outer spaces, its capitals and its final dot.
  EXPECT_EQ(context->edge_hostname, "home.example");
  EXPECT_EQ(context->edge_public_port, 36000);
  EXPECT_EQ(context->pds_provider, PdsProvider::Local);
  EXPECT_EQ(context->custom_pds_url, std::nullopt);
}

TEST(InstallContextFromProfile, MessagesNameTheFaultButNotTheContent) {
  TempDir dir;
  const auto path = install_layout(dir.path()).profile;
  auto missing = install_context_from_profile(dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Cannot read " + path.string() + ": No such file or directory");

  write_text(path, profile_text_with("postgres_port", "70000"));
  auto invalid = install_context_from_profile(dir.path());
  ASSERT_FALSE(invalid.ok());
  EXPECT_THAT(invalid.error(), StartsWith("Invalid installer profile: "));

  // The marker text stands before the syntax error, so a message that quoted the input read so far
  // would contain it and fail the last check.
  write_text(path, "{\"edge_hostname\": \"secret-looking-text\" oops}");
  auto broken = install_context_from_profile(dir.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), StartsWith("Invalid installer profile: "));
  EXPECT_THAT(broken.error(), ::testing::Not(HasSubstr("secret-looking-text")));
}

// The records are read without waiting and within a bound: a FIFO would
// otherwise hold the reader (the settings commands run on the main thread),
// and a file of gigabytes would be read into memory whole.
TEST(StoredRecords, NoRegularFileOrOneOverTheBoundIsRefusedByName) {
  auto plants = velmorrane::testing::fifo_and_huge_file(MAX_RECORD_BYTES);
  // A plant is a name, a function that puts the object at a path, and the fault text expected
  // after the path. The folder joins the FIFO and the oversized file as a third kind.
  plants.push_back({"a folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"});
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.name);
    TempDir dir;
    const auto layout = install_layout(dir.path());
    // Both records get the same plant, so the profile and the gateway reader are held to the same
    // fault text, each with its own path.
    plant.make(layout.profile);
    plant.make(layout.gateway_manifest);
    const std::string profile_fault = "Cannot read " + layout.profile.string() + ": " + plant.fault;
    auto context = install_context_from_profile(dir.path());
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error(), profile_fault);
    auto profile = read_installer_profile(layout.profile);
    ASSERT_FALSE(profile.ok());
    EXPECT_EQ(profile.error(), profile_fault);
    auto gateway = read_gateway_manifest(layout.gateway_manifest);
    ASSERT_FALSE(gateway.ok());
    EXPECT_EQ(gateway.error(), "Cannot read " + layout.gateway_manifest.string() + ": " + plant.fault);
    // The readers that never fail give their defaults.
    EXPECT_EQ(load_pds_provider_from_profile(dir.path()), PdsProvider::Bluesky);
    EXPECT_EQ(load_custom_pds_url_from_profile(dir.path()), std::nullopt);
    EXPECT_EQ(load_edge_hostname_from_profile(dir.path()), std::nullopt);
  }

  // A profile of exactly the bound is still read.
  TempDir dir;
  std::string padded = profile_text_with("edge_hostname", "\"edge.example\"");
  // The padding goes in just after the opening brace, as an unknown key that the reader ignores.
  // The 9 covers the characters around the filler: seven in "pad":" and two in the closing quote
  // and comma. Old size, filler and these nine add up to exactly the bound.
  padded.insert(1, "\"pad\":\"" + std::string(MAX_RECORD_BYTES - padded.size() - 9, 'x') + "\",");
  // Guards the sum above: if the wrapping text changes without the 9, the test stops here instead
  // of trying a size beside the bound.
  ASSERT_EQ(padded.size(), MAX_RECORD_BYTES);
  write_text(install_layout(dir.path()).profile, padded);
  auto context = install_context_from_profile(dir.path());
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->edge_hostname, "edge.example");
}

TEST(ProfileReaders, NeverFailAndFallBackToTheirDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no profile at all
    PdsProvider provider;
    std::optional<std::string> custom_url;
    std::optional<std::string> hostname;
  };
  auto with = [](std::string_view key, std::string_view value) {
    return std::optional<std::string>(profile_text_with(key, value));
  };
  // The three readers are judged separately for each file. An unknown provider makes the provider
  // and URL readers fall back, yet the host name is still found. A host name of the wrong type
  // yields none, since that reader has no default name, and " Edge.Example.. " loses its spaces,
  // capitals and both final dots.
  const Case cases[] = {
      {"no profile", std::nullopt, PdsProvider::Bluesky, std::nullopt, std::nullopt},
      {"not JSON", std::string("{"), PdsProvider::Bluesky, std::nullopt, std::nullopt},
      {"local provider", with("pds_provider", "\"local\""), PdsProvider::Local, std::nullopt,
       "velmorrane.localhost"},
      {"custom URL kept untrimmed", with("pds_custom_url", "\" https://pds.example.org/ \""),
       PdsProvider::Bluesky, " https://pds.example.org/ ", "velmorrane.localhost"},
      {"unknown provider", with("pds_provider", "\"other\""), PdsProvider::Bluesky, std::nullopt,
       "velmorrane.localhost"},
      // Only the host name reader looks past a profile that fails the strict reading.
      {"required key missing", with("install_root", ""), PdsProvider::Bluesky, std::nullopt,
       "velmorrane.localhost"},
      {"host name in another form", with("edge_hostname", "\" Edge.Example.. \""), PdsProvider::Bluesky,
       std::nullopt, "edge.example"},
      {"host name not a string", with("edge_hostname", "[]"), PdsProvider::Bluesky, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A row without a file leaves the folder empty, which is how a missing profile is tested.
    if (c.file) write_text(install_layout(dir.path()).profile, *c.file);
    EXPECT_EQ(load_pds_provider_from_profile(dir.path()), c.provider) << c.name;
    EXPECT_EQ(load_custom_pds_url_from_profile(dir.path()), c.custom_url) << c.name;
    EXPECT_EQ(load_edge_hostname_from_profile(dir.path()), c.hostname) << c.name;
  }
}

}  // namespace
}  // namespace velmorrane::self_hosted
