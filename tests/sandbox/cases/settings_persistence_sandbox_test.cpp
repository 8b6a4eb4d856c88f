// A settings change that an existing installation cannot take (its folder
// is read-only to the user) is answered as the failure it is and logged;
// the choice is never reported as saved while it is gone at the next read.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox_helpers.hpp"
#include "self_hosted/manifests.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::sandbox {
namespace {

using ::testing::HasSubstr;

TEST(SettingsPersistenceSandbox, AChoiceThatCannotBeWrittenIsAnsweredAsAFailureAndLogged) {
  const fs::path root = places().home / ".velmorrane";
  self_hosted::InstallContext context;
  context.install_root = root;
  context.postgres_data_dir = root / "postgres";
  context.edge_hostname = "velmorrane.localhost";
  fs::create_directories(root / "logs");
  const auto profile = self_hosted::install_layout(root).profile;
  ASSERT_TRUE(self_hosted::write_json_file(profile, self_hosted::InstallerProfile::from_context(context)));
  const std::string before = read_text(profile);
  ASSERT_EQ(::chmod(root.c_str(), 0555), 0);

  auto replies = run_core_cli({Json{{"cmd", "set_pds_provider"}, {"args", {{"provider", "local"}}}},
                               Json{{"cmd", "get_self_hosted_settings"}, {"args", Json::object()}}});
  ::chmod(root.c_str(), 0755);
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_TRUE(replies[0].contains("err")) << replies[0];
  EXPECT_THAT(replies[0]["err"].get<std::string>(), HasSubstr("Permission denied"));
  EXPECT_EQ(replies[1]["ok"]["pds"]["provider"], "bluesky") << "the stored choice is unchanged";
  EXPECT_EQ(read_text(profile), before);
  EXPECT_THAT(read_text(root / "logs/installer.log"), HasSubstr("ERROR"));
  EXPECT_THAT(read_text(root / "logs/installer.log"), HasSubstr("Persisting PDS provider failed"));
}

}  // namespace
}  // namespace velmorrane::sandbox
