// The full uninstall removes the installer's own bundle after the program has
// quit. From a folder the user may not write in (a disk image, a translocated
// copy on a read-only mount) that removal cannot work: the reply says so and
// the program stays, while from the user's own folder it quits and the
// bundle goes. Run as the sandbox's unprivileged user, for whom the folder's
// modes count.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_uninstall.hpp"
#include "sandbox_helpers.hpp"
#include "self_hosted/platform.hpp"

namespace velmorrane::sandbox {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

fs::path make_bundle(const fs::path& folder) {
  const fs::path program = folder / "Velmorrane Installer.app/Contents/MacOS/velmorrane-installer-gui";
  fs::create_directories(program.parent_path());
  write_text(program, "#!/bin/sh\n");
  return program;
}

TEST(AppUninstallTest, ABundleThatCannotBeRemovedKeepsTheProgramRunning) {
  const fs::path locked = places().home / "mounted-image";
  const fs::path program = make_bundle(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

  auto result = installer::app_uninstall::uninstall_application(self_hosted::SystemPaths{}, program);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->quit_app);
  EXPECT_THAT(result->message, HasSubstr("\n\nCould not schedule app removal: Cannot remove " +
                                         (locked / "Velmorrane Installer.app").string() + ": the folder " +
                                         locked.string() + " is not writable (Permission denied)."));
  EXPECT_THAT(result->message,
              EndsWith(". Delete the Velmorrane Installer application manually from your Applications folder "
                       "or Programs list."));
  EXPECT_THAT(result->message, ::testing::Not(HasSubstr("will quit and be removed")));
  EXPECT_TRUE(fs::exists(program));
  ::chmod(locked.c_str(), 0755);
}

TEST(AppUninstallTest, ABundleInTheUsersOwnFolderIsRemovedAfterTheQuit) {
  const fs::path mine = places().home / "Downloads";
  const fs::path program = make_bundle(mine);

  auto result = installer::app_uninstall::uninstall_application(self_hosted::SystemPaths{}, program);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->quit_app) << result->message;
  EXPECT_THAT(result->message, HasSubstr("The installer app will quit and be removed from:\n" +
                                         (mine / "Velmorrane Installer.app").string()));
  EXPECT_TRUE(wait_until([&] { return !fs::exists(mine / "Velmorrane Installer.app"); }, 60s));
}

}  // namespace
}  // namespace velmorrane::sandbox
