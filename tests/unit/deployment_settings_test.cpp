#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "install_root_fixture.hpp"
#include "self_hosted/deployment_settings.hpp"
#include "self_hosted/manifests.hpp"

namespace velmorrane::self_hosted {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace velmorrane::test_support;

TEST(DeploymentSettings, PasswordFormat) {
  const std::pair<const char*, bool> cases[] = {
      {"amber_falcon_river_silent_oak", true},
      {"abcdefghijklmnopqrstuvwxyzabc", true},    // one long word
      {"amber_falcon_river_silent_oa", false},    // 28
      {"amber_falcon_river_silent_oaks", false},  // 30
      {"Amber_falcon_river_silent_oak", false},
      {"amber_falcon_river_silent_0ak", false},
      {"amber-falcon-river-silent-oak", false},
      {"amber__falcon_river_silent_oa", false},
      {"_amber_falcon_river_silent_oa", false},
      {"amber_falcon_river_silent_oa_", false},
      {"amber_falcon_river_silent_\xc3\xa9k", false},
  };
  for (const auto& [password, valid] : cases)
    EXPECT_EQ(is_valid_local_database_password(password), valid) << password;
}

// Every generated password passes the format check; no two of a few hundred
// are alike, and all 26 letters turn up across them, so neither a fixed
// value nor a narrowed alphabet slips through.
TEST(DeploymentSettings, GeneratedPasswordsAreValidAndDiffer) {
  std::set<std::string> seen;
  std::set<char> letters;
  for (int i = 0; i < 300; ++i) {
    const std::string password = generate_local_database_password();
    ASSERT_TRUE(is_valid_local_database_password(password)) << password;
    EXPECT_TRUE(seen.insert(password).second) << "repeated: " << password;
    for (char c : password)
      if (c != '_') letters.insert(c);
  }
  EXPECT_EQ(letters.size(), 26u);
}

// A new cluster gets a new password whatever an older configuration says;
// an existing cluster keeps the one its gateway configuration holds, and
// when that cannot be read the installation stops instead of making a
// password the role does not have. Messages never quote the file.
TEST(DeploymentSettings, ExistingClusterKeepsItsStoredPassword) {
  const std::string stored = "quiet_maple_stone_brook_larks";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool cluster;
    std::optional<std::string> error_part;  // none: success
  };
  const std::string valid_file = "{\"schema_version\": 1, \"postgres_password\": \"" + stored + "\"}";
  const Case cases[] = {
      {"new cluster, no configuration", std::nullopt, false, std::nullopt},
      {"new cluster, configuration of an earlier attempt", valid_file, false, std::nullopt},
      {"existing cluster", valid_file, true, std::nullopt},
      {"existing cluster, no configuration", std::nullopt, true, "No such file"},
      {"existing cluster, not JSON", "{\"postgres_password\": \"secret_words\" x}", true,
       "cannot be read from"},
      {"existing cluster, not an object", "[\"secret_words\"]", true, "not a JSON object"},
      {"existing cluster, no password", "{\"database_url\": \"postgres://secret\"}", true,
       "no \"postgres_password\""},
      {"existing cluster, password not text", "{\"postgres_password\": 12345}", true,
       "no \"postgres_password\""},
      {"existing cluster, password of another form", "{\"postgres_password\": \"secret_words_here\"}", true,
       "is not 29 characters"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / GATEWAY_MANIFEST_FILE_NAME;
    if (c.file) write_text(path, *c.file);
    auto settings = deployment_settings_for_install(path, c.cluster);
    if (c.error_part) {
      ASSERT_FALSE(settings.ok()) << c.name;
      EXPECT_THAT(settings.error(), HasSubstr(*c.error_part)) << c.name;
      EXPECT_THAT(settings.error(), HasSubstr(path.string())) << c.name;
      EXPECT_THAT(settings.error(), Not(HasSubstr("secret"))) << c.name;
      EXPECT_THAT(settings.error(), Not(HasSubstr("12345"))) << c.name;
      continue;
    }
    ASSERT_TRUE(settings.ok()) << c.name << ": " << settings.error();
    EXPECT_TRUE(is_valid_local_database_password(settings->local_database_password)) << c.name;
    EXPECT_EQ(settings->local_database_password == stored, c.cluster) << c.name;
  }
}

// The password read back is the one an installation wrote into the gateway
// configuration it laid out.
TEST(DeploymentSettings, ReadsBackWhatTheInstallationWrote) {
  TempDir dir;
  const auto path = install_layout(dir.path()).gateway_manifest;
  const DeploymentSettings written{generate_local_database_password()};
  ASSERT_TRUE(
      write_json_file(path, gateway_manifest_for_install(new_install_context(dir.path()), written)).ok());
  auto read = deployment_settings_for_install(path, true);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->local_database_password, written.local_database_password);
}

}  // namespace
}  // namespace velmorrane::self_hosted
