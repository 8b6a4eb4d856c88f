// The full uninstall's own rules: which program path is a packaged bundle,
// the self-removal script, and when the removal is not scheduled.
#include <gtest/gtest.h>

#include <fstream>

#include "app_uninstall.hpp"
#include "installed_home.hpp"
#include "process_test_support.hpp"
#include "self_hosted/operation_guard.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer::app_uninstall {
namespace {

namespace fs = std::filesystem;
using velmorrane::testing::ScopedEnv;
using velmorrane::testing::TempDir;

// The bundle is the folder three levels above the program, and only when the levels between are
// exactly Contents/MacOS. The .app ending also counts as .APP or .App, while contents/macos in
// lower case does not. A folder named just .app, or Yapp without the dot, is no bundle, nor is a
// relative path that starts at Contents.
TEST(AppBundle, OnlyTheBundleLayoutCounts) {
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      {"/Applications/Velmorrane Installer.app/Contents/MacOS/velmorrane-installer-gui",
       "/Applications/Velmorrane Installer.app"},
      {"/tmp/X.APP/Contents/MacOS/p", "/tmp/X.APP"},
      {"/tmp/x.App/Contents/MacOS/p", "/tmp/x.App"},
      {"/work/Y.app/build/velmorrane-installer-gui", std::nullopt},
      {"/work/Y.app/Contents/velmorrane-installer-gui", std::nullopt},
      {"/work/Y.app/Contents/Resources/p", std::nullopt},
      {"/work/Y.app/contents/macos/p", std::nullopt},
      {"/work/.app/Contents/MacOS/p", std::nullopt},
      {"/work/Yapp/Contents/MacOS/p", std::nullopt},
      {"/work/build/velmorrane-installer-gui", std::nullopt},
      {"Contents/MacOS/p", std::nullopt},
  };
  for (const auto& [program, bundle] : cases) {
    auto found = app_bundle_from_exe(program);
    if (bundle) {
      ASSERT_TRUE(found) << program;
      EXPECT_EQ(*found, fs::path(*bundle)) << program;
    } else {
      EXPECT_FALSE(found) << program << " -> " << found.value_or("");
    }
  }
}

// Runs the generated script in a real /bin/sh on a folder whose name holds quotes, a variable,
// backticks, a wildcard, a semicolon and spaces. If the shell expanded or split the name, the
// bundle would survive or something else would go.
TEST(RemovalScript, TheShellTakesTheBundlePathLiterally) {
  TempDir tmp;
  const fs::path bundle = tmp / "it's \"$HOME\" `x` * ; a.app";
  // What the bundle path would be cut down to if it were split at its first space.
  const fs::path neighbour = tmp / "it's";
  fs::create_directories(bundle / "Contents");
  fs::create_directories(neighbour);
  const fs::path script = tmp / "remove.sh";
  std::ofstream(script) << removal_script(bundle);
  ProcessSpec sh{"/bin/sh", {script.string()}, {}, std::nullopt, std::nullopt, std::chrono::seconds(20)};
  auto ran = run_process(sh);
  ASSERT_TRUE(ran && ran->success()) << (ran ? ran->stderr_text : ran.error());
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(fs::exists(neighbour));
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: a'b becomes 'a'\''b'.
  EXPECT_EQ(velmorrane::shell_single_quoted("a'b"), "'a'\\''b'");
}

class Uninstall : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in declaration order, and home, packaged
  // and system build their paths from it.
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").string()};
  // Has the bundle layout, so the uninstall goes on to schedule the bundle's removal; the file
  // itself is not created.
  fs::path packaged = tmp / "X.app" / "Contents" / "MacOS" / "installer";
  // Nothing of the home server is here, so no system tool is ever run.
  self_hosted::SystemPaths system = self_hosted::SystemPaths::under(tmp.path() / "system");
  void SetUp() override { fs::create_directories(tmp / "home"); }
};

TEST_F(Uninstall, SchedulingFailureIsReportedAndTheProgramStays) {
  // TMPDIR names a folder that was not created, which makes the scheduling fail. The uninstall
  // still returns a value: the failure is only added to the message, and quit_app stays false.
  ScopedEnv temp("TMPDIR", (tmp / "missing").string());
  auto result = uninstall_application(system, packaged);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->quit_app);
  const std::string& message = result->message;
  EXPECT_NE(message.find("\n\nCould not schedule app removal: "), std::string::npos) << message;
  EXPECT_TRUE(
      message.ends_with(". Delete the Velmorrane Installer application manually from your Applications "
                        "folder or Programs list."))
      << message;
}

TEST_F(Uninstall, RefusedBesideAnotherOperationOrWithoutHome) {
  {
    // Holds the operation guard until the block ends, so the first call is refused and the one
    // after the block does not run beside it.
    auto busy = self_hosted::try_begin_operation();
    ASSERT_TRUE(busy);
    auto result = uninstall_application(system, packaged);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), self_hosted::OPERATION_BUSY_MESSAGE);
  }
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(uninstall_application(system, packaged).error(), "HOME not set");
}

TEST_F(Uninstall, AgentsAreRegisteredByAnyOfTheirPlists) {
  EXPECT_FALSE(services_registered());
  const fs::path agents = tmp / "home" / "Library" / "LaunchAgents";
  fs::create_directories(agents / "app.velmorrane.edge.plist");
  EXPECT_FALSE(services_registered()) << "a folder is not a plist";
  std::ofstream(agents / "app.velmorrane.gateway.plist") << "<plist/>";
  EXPECT_TRUE(services_registered());
  // Without HOME the answer is false, although the gateway's plist is still on disk.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(services_registered());
}

// One file from any of the first five rows is enough to count as an installation; an unrelated
// note in .velmorrane or another program's agent is not.
TEST(UninstallData, TheHomeServerIsRemovedOnlyWhenSomethingOfItIsThere) {
  constexpr std::string_view NOTHING_FOUND =
      "No self-hosted install data was found. Removed any leftover background services.";
  struct Case {
    const char* name;
    std::vector<fs::path> files;  // relative to the home folder
    bool removed;
  };
  const Case cases[] = {
      {"profile", {".velmorrane/velmorrane-installer-profile.json"}, true},
      {"gateway configuration", {".velmorrane/velmorrane-gateway.json"}, true},
      {"this Mac's manifest", {".velmorrane/velmorrane-triangle.json"}, true},
      {"cluster", {".velmorrane/postgres/PG_VERSION"}, true},
      {"an agent alone", {"Library/LaunchAgents/app.velmorrane.edge.plist"}, true},
      {"other files only", {".velmorrane/notes.txt", "Library/LaunchAgents/other.plist"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmorrane::testing::InstalledHome home;
    for (const auto& file : c.files) {
      fs::create_directories((home.home() / file).parent_path());
      std::ofstream(home.home() / file) << "x";
    }
    // The program path has no bundle layout, so no removal is scheduled and quit_app stays false
    // in each case.
    auto result = uninstall_application(home.paths(), fs::path("/work/build/velmorrane-installer-gui"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->message.starts_with(NOTHING_FOUND), !c.removed) << result->message;
    EXPECT_EQ(fs::exists(home.root()), !c.removed) << "install data is purged";
    // The lock file must be gone even in the case that keeps the folder.
    EXPECT_FALSE(fs::exists(self_hosted::operation_lock_path(home.root())));
    EXPECT_FALSE(result->quit_app);
  }
}

}  // namespace
}  // namespace velmorrane::installer::app_uninstall
