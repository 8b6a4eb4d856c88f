#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install_root_fixture.hpp"
#include "self_hosted/deployment_settings.hpp"

namespace velmorrane::self_hosted {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace velmorrane::test_support;

TEST(DeploymentSettings, ShippedFileIsValid) {
  auto settings =
      load_deployment_settings(std::filesystem::path(VELMORRANE_SOURCE_DIR) / "apps/installer-gui/resources");
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_TRUE(is_valid_local_database_password(settings->local_database_password));
}

TEST(DeploymentSettings, PasswordFormat) {
  const std::pair<const char*, bool> cases[] = {
      {"amber_falcon_river_silent_oak", true},
      {"abcdefghijklmnopqrstuvwxyzabc", true},   // one long word
      {"amber_falcon_river_silent_oa", false},   // 28
      {"amber_falcon_river_silent_oaks", false}, // 30
      {"Amber_falcon_river_silent_oak", false},
      {"amber_falcon_river_silent_0ak", false},
      {"amber-falcon-river-silent-oak", false},
      {"amber__falcon_river_silent_oa", false},
      {"_amber_falcon_river_silent_oa", false},
      {"amber_falcon_river_silent_oa_", false},
      {"amber_falcon_river_silent_\xc3\xa9k", false},
  };
  for (const auto& [password, valid] : cases) EXPECT_EQ(is_valid_local_database_password(password), valid) << password;
}

TEST(DeploymentSettings, FailuresNeverQuoteTheFile) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    const char* expected_part;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "Cannot read "},
      {"not JSON", "{\"local_database_password\": \"secret_words_here\" x}", "Invalid deployment settings "},
      {"wrong type", "{\"local_database_password\": 12345}", "`local_database_password`"},
      {"missing", "{}", "missing field `local_database_password`"},
      {"wrong format", "{\"local_database_password\": \"secret_words_here\"}", "must be 29 characters"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.text) write_text(dir.path() / DEPLOYMENT_SETTINGS_FILE_NAME, *c.text);
    auto settings = load_deployment_settings(dir.path());
    ASSERT_FALSE(settings.ok()) << c.name;
    EXPECT_THAT(settings.error(), HasSubstr(c.expected_part)) << c.name;
    EXPECT_THAT(settings.error(), Not(HasSubstr("secret"))) << c.name;
    EXPECT_THAT(settings.error(), Not(HasSubstr("12345"))) << c.name;
  }
}

}  // namespace
}  // namespace velmorrane::self_hosted
