/*
 * Takes the desktop app from a staged build to the user's Applications folder and checks how it is
 * replaced, removed and opened, and what failures say. The fixture lays out a temporary HOME, a
 * staged build with its manifest, and shell scripts in place of ditto and open, found through
 * SystemPaths. The manifest stored inside the installed copy is what decides whether ensure keeps
 * that copy. Launching hands the installed path to the open script, which leaves its arguments and
 * process id in files for the tests. The log test drives the CLI program instead.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_scratch.hpp"
#include "self_hosted/desktop_app.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::self_hosted {
namespace {
namespace fs = std::filesystem;
using namespace velmorrane::testing;

TEST(ExplorerStageManifest, StoredFormIsReadStrictly) {
  const ExplorerStageManifest m{1, "0.4.2", 1700000000};
  struct Case {
    const char* text;
    std::optional<ExplorerStageManifest> expected;
  };
  // An empty {} in the second place means the text is refused. Keys may come in any order, and
  // unknown keys and outer spaces are ignored. The stamp may go up to 18446744073709551615, which
  // is 2^64 - 1, and one more is refused; the schema version is refused at 4294967296, which is
  // 2^32. A doubled key, text after the object and an array in place of the object are refused as
  // well.
  const std::vector<Case> cases = {
      {R"({"schema_version":1,"bundle_version":"0.4.2","staged_at":1700000000})", m},
      {R"( {"staged_at":1700000000,"bundle_version":"0.4.2","schema_version":1,"x":[]} )", m},
      {R"({"schema_version":1,"bundle_version":"b","staged_at":18446744073709551615})",
       ExplorerStageManifest{1, "b", 18446744073709551615ull}},
      {R"({"schema_version":1,"bundle_version":"b","staged_at":18446744073709551616})", {}},
      {R"({"schema_version":1,"bundle_version":"b","staged_at":-1})", {}},
      {R"({"schema_version":1,"bundle_version":"b","staged_at":1.5})", {}},
      {R"({"schema_version":"1","bundle_version":"b","staged_at":1})", {}},
      {R"({"schema_version":4294967296,"bundle_version":"b","staged_at":1})", {}},
      {R"({"schema_version":1,"bundle_version":2,"staged_at":1})", {}},
      {R"({"schema_version":1,"bundle_version":"b"})", {}},
      {R"({"schema_version":1,"bundle_version":"b","staged_at":1,"staged_at":2})", {}},
      {R"({"schema_version":1,"bundle_version":"b","staged_at":1} x)", {}},
      {R"([1,"b",1])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_explorer_stage_manifest(c.text), c.expected);
  }
}

TEST(ExplorerStageManifest, WrittenFormIsCompactInFieldOrder) {
  // Keys keep the order of the struct's fields; sorted by name, bundle_version would come first.
  // Tests below compare the installed record with this form character by character.
  EXPECT_EQ(explorer_stage_manifest_json({99, "1.0 \"rc\"", 5}),
            R"({"schema_version":99,"bundle_version":"1.0 \"rc\"","staged_at":5})");
}

// A temporary HOME, a resources folder with a staged build, and stand-ins
// for ditto and open reached through the system paths.
class DesktopApp : public ::testing::Test {
 protected:
  DesktopApp()
      : home_env_("HOME", (tmp_.path() / "home").string()),
        paths_(SystemPaths::under(tmp_.path() / "system")) {
    fs::create_directories(tmp_.path() / "home");
    // exec puts cp in the place of the shell, so the status the installer sees is that of cp
    // itself.
    set_ditto("exec cp -R \"$1\" \"$2\"");
    // The script writes its arguments one per line and then its process id. The id goes to a
    // temporary name and is moved into place last, so whoever sees open.pid finds it complete and
    // open.args finished too.
    write_script(paths().open, "printf '%s\\n' \"$@\" > '" + (tmp_.path() / "open.args").string() +
                                   "'\n"
                                   "echo $$ > '" +
                                   (tmp_.path() / "open.pid.tmp").string() +
                                   "'\n"
                                   "mv '" +
                                   (tmp_.path() / "open.pid.tmp").string() + "' '" + open_pid().string() +
                                   "'");
    stage_build("0.4.2", 100);
  }

  const SystemPaths& paths() const { return paths_; }

  // Replaces the whole script, so a test can change how the copy behaves, or bring back a ditto
  // that was removed, before it installs.
  void set_ditto(const std::string& body) { write_script(paths().ditto, body); }

  // The bundle's program file holds the version as its content, so a test can read from the
  // installed copy which build it came from. A failed assertion in here leaves only this function,
  // not the test that called it.
  void stage_build(const std::string& version, std::uint64_t staged_at) {
    const fs::path app = explorer() / "Velmorrane.app";
    fs::create_directories(app / "Contents" / "MacOS");
    ASSERT_TRUE(write_file_atomic(app / "Contents" / "MacOS" / "velmorrane-explorer", version).ok());
    ASSERT_TRUE(write_file_atomic(explorer() / "stage-manifest.json",
                                  explorer_stage_manifest_json({1, version, staged_at}))
                    .ok());
  }

  fs::path resources() const { return tmp_.path() / "resources"; }
  fs::path explorer() const { return resources() / "explorer"; }
  fs::path source() const { return explorer() / "Velmorrane.app"; }
  fs::path installed() const { return tmp_.path() / "home" / "Applications" / "Velmorrane.app"; }
  // The place is asked from the code under test, so the tests need no second spelling of where the
  // copy keeps its record.
  fs::path installed_record() const { return installed_stage_manifest_path(installed()); }
  fs::path open_pid() const { return tmp_.path() / "open.pid"; }

  // tmp_ has to stay declared first: the other two members are built from its path, and members
  // are built in the order of declaration.
  ScratchDir tmp_;
  ScopedEnv home_env_;
  SystemPaths paths_;
};

TEST_F(DesktopApp, InstallCopiesTheBuildAndLeavesTheStagedRecordInside) {
  // The staged record gets another schema version and an extra key. The installed one keeps the 77
  // but lacks the extra key, so it is written anew from the fields that were read and is not a
  // copy of the file.
  ASSERT_TRUE(write_file_atomic(explorer() / "stage-manifest.json",
                                R"({"schema_version":77,"bundle_version":"0.4.2","staged_at":100,"extra":1})")
                  .ok());
  auto dest = install_desktop_app(resources(), paths());
  ASSERT_TRUE(dest.ok()) << dest.error();
  EXPECT_EQ(*dest, installed());
  EXPECT_EQ(read_text(installed() / "Contents" / "MacOS" / "velmorrane-explorer"), "0.4.2");
  EXPECT_EQ(read_text(installed_record()),
            R"({"schema_version":77,"bundle_version":"0.4.2","staged_at":100})");
}

TEST_F(DesktopApp, EnsureReplacesTheInstalledCopyOnlyWhenItIsNotCurrent) {
  enum class Installed { Nothing, File, Folder };
  struct Case {
    const char* name;
    Installed installed;
    std::optional<std::string> record;  // written into the installed copy
    bool kept;
  };
  // A copy is kept when its version equals the staged one exactly and its stamp is at least the
  // staged 100: 101 is kept, 99 is replaced. A newer stamp does not save another version, and the
  // schema version plays no part, as the 9 shows. A record that is missing or unreadable counts as
  // not current.
  const std::vector<Case> cases = {
      {"same build, same stamp", Installed::Folder,
       R"({"schema_version":1,"bundle_version":"0.4.2","staged_at":100})", true},
      {"same build, newer stamp", Installed::Folder,
       R"({"schema_version":9,"bundle_version":"0.4.2","staged_at":101})", true},
      {"same build, older stamp", Installed::Folder,
       R"({"schema_version":1,"bundle_version":"0.4.2","staged_at":99})", false},
      {"other build, newer stamp", Installed::Folder,
       R"({"schema_version":1,"bundle_version":"0.4.3","staged_at":500})", false},
      {"build differing by a trailing space", Installed::Folder,
       R"({"schema_version":1,"bundle_version":"0.4.2 ","staged_at":100})", false},
      {"no record", Installed::Folder, std::nullopt, false},
      {"record not JSON", Installed::Folder, "not json", false},
      {"record with negative stamp", Installed::Folder,
       R"({"schema_version":1,"bundle_version":"0.4.2","staged_at":-100})", false},
      {"a file where the app goes", Installed::File, std::nullopt, false},
      {"nothing installed", Installed::Nothing, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without an Applications folder, so nothing from the case before can
    // influence it.
    fs::remove_all(installed().parent_path());
    // No staged build contains this file, so it survives only if the installed folder was left in
    // place. That tells a kept copy from one replaced by the same version.
    const fs::path marker = installed() / "Contents" / "old-copy";
    if (c.installed == Installed::File) {
      fs::create_directories(installed().parent_path());
      ASSERT_TRUE(write_file_atomic(installed(), "stray").ok());
    } else if (c.installed == Installed::Folder) {
      fs::create_directories(installed_record().parent_path());
      ASSERT_TRUE(write_file_atomic(marker, "").ok());
      if (c.record) {
        ASSERT_TRUE(write_file_atomic(installed_record(), *c.record).ok());
      }
    }

    auto dest = ensure_desktop_app_installed(resources(), paths());
    ASSERT_TRUE(dest.ok()) << dest.error();
    EXPECT_EQ(*dest, installed());
    // Existence alone would not do here, because in one case a plain file stood at this path
    // before the call.
    ASSERT_TRUE(fs::is_directory(installed()));
    EXPECT_EQ(fs::exists(marker), c.kept);
    // A kept copy still has its own record, which may differ from the staged one, so only a
    // replaced copy is compared.
    if (!c.kept) {
      EXPECT_EQ(read_text(installed_record()),
                R"({"schema_version":1,"bundle_version":"0.4.2","staged_at":100})");
    }
  }
}

TEST_F(DesktopApp, InstallReplacesACurrentCopyAllTheSame) {
  ASSERT_TRUE(install_desktop_app(resources(), paths()).ok());
  const fs::path marker = installed() / "Contents" / "old-copy";
  ASSERT_TRUE(write_file_atomic(marker, "").ok());
  ASSERT_TRUE(ensure_desktop_app_installed(resources(), paths()).ok());
  EXPECT_TRUE(fs::exists(marker)) << "current: left in place";
  // A plain install does not ask whether the copy is current, so the marker that ensure left alone
  // goes away now.
  ASSERT_TRUE(install_desktop_app(resources(), paths()).ok());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(DesktopApp, MissingStagingIsReportedWithItsHint) {
  const std::string staging_hint =
      ". Run: cd apps/installer-gui && npm run stage-explorer (or npm run "
      "stage-bundled-resources), then restart the installer and try again.";
  const std::string not_staged_under =
      "Velmorrane desktop app not staged under " + explorer().string() + staging_hint;
  const std::string missing_for_install =
      "Missing stage-manifest.json in bundled explorer. Re-run the staging step: cd "
      "apps/installer-gui && npm run stage-explorer.";
  const std::string missing_for_ensure =
      "Explorer not staged (missing stage-manifest.json). Run: cd apps/installer-gui && npm run "
      "stage-explorer, then restart the installer.";
  enum class Staged { Everything, RecordOnly, BuildOnly, Nothing };
  struct Case {
    const char* name;
    Staged staged;
    bool with_resources;
    std::string install_message;
    std::string ensure_message;
  };
  // Install looks for the build first and ensure for the manifest first, so with nothing staged
  // the two give different messages. With a manifest but no build, both report the folder that
  // lacks it.
  const std::vector<Case> cases = {
      {"no resources folder", Staged::Nothing, false, "Velmorrane desktop app not staged" + staging_hint,
       "Velmorrane desktop app not staged" + staging_hint},
      {"nothing staged", Staged::Nothing, true, not_staged_under, missing_for_ensure},
      {"record but no build", Staged::RecordOnly, true, not_staged_under, not_staged_under},
      {"build but no record", Staged::BuildOnly, true, missing_for_install, missing_for_ensure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(resources());
    // Everything is staged afresh and then the parts a case lacks are taken away, so the cases do
    // not depend on their order.
    stage_build("0.4.2", 100);
    if (c.staged == Staged::Nothing || c.staged == Staged::BuildOnly)
      fs::remove(explorer() / "stage-manifest.json");
    if (c.staged == Staged::Nothing || c.staged == Staged::RecordOnly) fs::remove_all(source());
    // Stays empty when there is no resources folder at all, which gives a shorter message than a
    // folder with nothing staged in it, as there is no path to name.
    std::optional<fs::path> res;
    if (c.with_resources) res = resources();

    auto installed_now = install_desktop_app(res, paths());
    ASSERT_FALSE(installed_now.ok());
    EXPECT_EQ(installed_now.error(), c.install_message);
    auto ensured = ensure_desktop_app_installed(res, paths());
    ASSERT_FALSE(ensured.ok());
    EXPECT_EQ(ensured.error(), c.ensure_message);
    EXPECT_FALSE(fs::exists(installed()));
  }
}

TEST_F(DesktopApp, CopyFailuresNameTheTool) {
  const std::string failed_copy =
      "Failed to copy Velmorrane.app from " + source().string() + " to " + installed().string();
  struct Case {
    const char* name;
    std::optional<std::string> ditto;  // none: no ditto at its path
    std::string message;
  };
  // The tool can fail to start, end with a status other than 0, or be killed. Only the second has
  // a status to report: exit 3 appears as Some(3), while a death by signal 9 appears as None.
  const std::vector<Case> cases = {
      {"ditto missing", std::nullopt, "Failed to copy Velmorrane.app with ditto: No such file or directory"},
      {"ditto exits 3", "exit 3", failed_copy + " (ditto exit Some(3))."},
      {"ditto killed by a signal", "kill -9 $$", failed_copy + " (ditto exit None)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ditto) {
      set_ditto(*c.ditto);
    } else {
      // The script is gone for this case only, since set_ditto writes it again for the next one.
      fs::remove(paths().ditto);
    }
    auto dest = install_desktop_app(resources(), paths());
    ASSERT_FALSE(dest.ok());
    EXPECT_EQ(dest.error(), c.message);
  }
}

TEST_F(DesktopApp, VanishedBuildIsReportedBeforeAnythingIsRemoved) {
  ASSERT_TRUE(install_desktop_app(resources(), paths()).ok());
  const fs::path gone = tmp_.path() / "gone" / "Velmorrane.app";
  // The earlier install gives this call something to lose. The missing source has to be noticed
  // before the old copy is removed, or a failed update would leave the user without an app.
  auto dest = install_desktop_app_from_source(gone, {1, "0.4.2", 100}, paths());
  ASSERT_FALSE(dest.ok());
  EXPECT_EQ(dest.error(), "Velmorrane app bundle not found at " + gone.string() + ".");
  EXPECT_TRUE(fs::is_directory(installed()));
}

TEST_F(DesktopApp, RemovingASymlinkedAppRemovesTheLinkOnly) {
  const fs::path elsewhere = tmp_.path() / "user-builds" / "Velmorrane.app";
  fs::create_directories(elsewhere / "Contents");
  ASSERT_TRUE(write_file_atomic(elsewhere / "Contents" / "Info.plist", "keep me").ok());
  fs::create_directories(installed().parent_path());
  // The installed app is only a link to a folder kept elsewhere. A removal that followed the link
  // would delete the contents of that folder.
  fs::create_directory_symlink(elsewhere, installed());

  ASSERT_TRUE(remove_desktop_app().ok());
  // symlink_status looks at the link itself. A plain exists follows it, and would also say no for
  // a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(installed())));
  EXPECT_EQ(read_text(elsewhere / "Contents" / "Info.plist"), "keep me");

  // Installing over such a link replaces the link, not the folder behind it.
  fs::create_directory_symlink(elsewhere, installed());
  ASSERT_TRUE(install_desktop_app(resources(), paths()).ok());
  EXPECT_FALSE(fs::is_symlink(installed()));
  EXPECT_EQ(read_text(elsewhere / "Contents" / "Info.plist"), "keep me");
}

TEST_F(DesktopApp, RemoveDirAllTakesFoldersFilesAndNothing) {
  const fs::path folder = tmp_.path() / "folder";
  fs::create_directories(folder / "a" / "b");
  ASSERT_TRUE(write_file_atomic(folder / "a" / "b" / "c", "").ok());
  const fs::path file = tmp_.path() / "file";
  ASSERT_TRUE(write_file_atomic(file, "").ok());
  // A path that does not exist counts as a success too, so a removal can be repeated without harm.
  for (const fs::path& p : {folder, file, tmp_.path() / "absent"}) {
    SCOPED_TRACE(p.string());
    EXPECT_TRUE(remove_dir_all(p).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
  }
  EXPECT_TRUE(remove_desktop_app().ok()) << "nothing installed";
}

// The installer opens the program it finds in ~/Applications: a folder there
// that another account may change is refused by name, with the command that
// closes it where the user can, and nothing is copied or opened there.
TEST_F(DesktopApp, AnApplicationsFolderOthersMayChangeIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  const fs::path applications = installed().parent_path();
  const std::string refused = "Not using the folder " + applications.string() + ": ";
  const std::string open_to_others = refused + "other accounts may write in " + applications.string() +
                                     ". To use it, run: chmod go-w '" + applications.string() + "'";
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    std::string message;
  };
  // 0777 and 0775 both let accounts other than the owner write, and both lead to the same message.
  // 0755 does not, so the third case is refused for its owner alone, uid 4242.
  const Case cases[] = {
      {"open to everyone", 0777, ::geteuid(), open_to_others},
      {"open to the group", 0775, ::geteuid(), open_to_others},
      {"another account's", 0755, 4242, refused + applications.string() + " belongs to uid 4242"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(applications);
    fs::create_directories(applications);
    // chmod sets the mode exactly as given, whereas the mode of a newly created folder is reduced
    // by the umask, which could close the folder before the test begins.
    ASSERT_EQ(::chmod(applications.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(applications.c_str(), c.owner, c.owner), 0);
    EXPECT_EQ(install_desktop_app(resources(), paths()).error(), c.message);
    EXPECT_EQ(ensure_desktop_app_installed(resources(), paths()).error(), c.message);
    EXPECT_TRUE(fs::is_empty(applications)) << "nothing is written there";

    // With the app folder in place, launching can no longer fail for want of an installed copy, so
    // the refusal has to come from the check on the Applications folder.
    fs::create_directories(installed());
    EXPECT_EQ(launch_installed_desktop_app(paths()).error(), c.message);
    EXPECT_FALSE(fs::exists(tmp_.path() / "open.args")) << "nothing there is opened";
  }
}

// Whatever the bundle's modes, no entry of the copy may be written by a group
// or another account; a link in the bundle stays a link.
TEST_F(DesktopApp, TheCopyIsClosedToOtherWriters) {
  fs::create_directories(source() / "Contents" / "Resources");
  fs::create_symlink("../MacOS/velmorrane-explorer", source() / "Contents" / "Resources" / "program");
  // cp -a carries modes and links over as they are, so the copy arrives with the wide modes set
  // below and the install has to close them itself. With cp -R the umask could take some of those
  // bits away and hide a missing step.
  set_ditto("exec cp -a \"$1\" \"$2\"");
  // The recursive iterator does not visit the folder it starts from, so the bundle's top folder
  // gets its mode here; the installed top folder is checked apart from the loop for the same
  // reason.
  fs::permissions(source(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(source()))
    if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
  ASSERT_TRUE(install_desktop_app(resources(), paths()).ok());
  for (const auto& entry : fs::recursive_directory_iterator(installed())) {
    // fs::status follows a link and would report the mode of its target, which the loop visits as
    // an entry of its own anyway.
    if (entry.is_symlink()) continue;
    EXPECT_EQ(fs::status(entry.path()).permissions() & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none)
        << entry.path();
  }
  EXPECT_EQ(fs::status(installed()).permissions(), fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(installed() / "Contents" / "Resources" / "program"));
  EXPECT_EQ(fs::read_symlink(installed() / "Contents" / "Resources" / "program"),
            "../MacOS/velmorrane-explorer");
  EXPECT_EQ(std::distance(fs::directory_iterator(installed().parent_path()), fs::directory_iterator()), 1)
      << "the staging folder is gone";
}

TEST_F(DesktopApp, LaunchNeedsAnInstalledCopy) {
  auto launched = launch_installed_desktop_app(paths());
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "Velmorrane is not installed at " + installed().string() +
                                  ". Run Express install from the installer first.");

  ASSERT_TRUE(install_desktop_app(resources(), paths()).ok());
  // The app is installed now and only the open program is missing, so the second message comes
  // from the attempt to start it.
  fs::remove(paths().open);
  launched = launch_installed_desktop_app(paths());
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "Failed to launch Velmorrane: No such file or directory");
}

// The state letter of a process from /proc, or none once it is gone.
std::optional<char> process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The program name stands in parentheses and may contain spaces or parentheses itself, so the
  // last closing one is the one to find. The state letter follows after one space: in "12 (open) Z
  // 1" the parenthesis is at index 8 and the Z at 10.
  auto close = line.rfind(')');
  // The npos test has to come first, because npos + 2 wraps around to 1 and could pass for a valid
  // index.
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

// Waits for a condition that the code under test brings about on its own
// thread; the bound only keeps a broken build from hanging the run.
template <class Condition>
bool eventually(Condition condition) {
  // 3000 rounds of 10 ms make at least 30 seconds before giving up; a condition that holds earlier
  // ends the wait at once.
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look, since the condition may have come true during the last sleep.
  return condition();
}

TEST_F(DesktopApp, OpenGetsTheInstalledPathAndLeavesNoZombie) {
  ASSERT_TRUE(install_desktop_app(resources(), paths()).ok());
  ASSERT_TRUE(launch_installed_desktop_app(paths()).ok());

  // Launching may return before the script has written anything. open.pid is the last file it puts
  // in place, so once that exists the arguments can be read as well.
  ASSERT_TRUE(eventually([&] { return fs::exists(open_pid()); }));
  EXPECT_EQ(read_text(tmp_.path() / "open.args"), installed().string() + "\n");
  // stol stops at the newline that echo put after the number.
  const pid_t pid = static_cast<pid_t>(std::stol(read_text(open_pid())));
  // A process that has ended but was not waited for keeps its /proc entry in state Z. The entry
  // disappearing therefore shows that open was both finished and reaped.
  EXPECT_TRUE(eventually([&] { return !process_state(pid).has_value(); }))
      << "open is still there in state " << process_state(pid).value_or('?');
}

// The events land in the installer's log under this module's own target,
// which is what a log filter naming the module selects.
TEST(DesktopAppLog, EventsCarryTheModuleTarget) {
  ScratchDir tmp;
  const fs::path home = tmp.path() / "home";
  // The build is staged under resources/bundled, while the --resources option below names the
  // folder above it.
  const fs::path bundled = tmp.path() / "resources" / "bundled";
  for (const char* file : {"bin/velmorrane-gateway", "web/index.html",
                           "explorer/Velmorrane.app/Contents/MacOS/velmorrane-explorer"})
    write_text(bundled / file, "");
  write_text(bundled / "explorer" / "stage-manifest.json", explorer_stage_manifest_json({1, "0.4.2", 100}));
  const fs::path system = tmp.path() / "system";
  const SystemPaths paths = SystemPaths::under(system);
  write_script(paths.ditto, "exec cp -R \"$1\" \"$2\"");
  write_script(paths.open, "exit 0");
  fs::create_directories(home);

  // The first opening copies the app, the second finds it current.
  const std::string open = R"({"cmd":"open_self_hosted_edge","args":{}})"
                           "\n";
  // Two identical requests go in on standard input, one per line, to a single run of the CLI, so
  // both write to the same log under the temporary HOME.
  auto out = run_tool(VELMORRANE_CORE_CLI,
                      {"--resources", (tmp.path() / "resources").string(), "--system-root", system.string()},
                      open + open, {{"HOME", home.string()}});
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  const std::string log = read_text(home / ".velmorrane" / "logs" / "installer.log");
  // Each expected piece starts with the level and the target and runs on into the message, so the
  // right words logged under another target would not match.
  for (const char* line :
       {" INFO velmorrane_installer_gui::self_hosted::desktop_app: Installing Velmorrane desktop app ",
        "DEBUG velmorrane_installer_gui::self_hosted::desktop_app: Desktop app already up to date "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << out.stdout_text << log;
  }
}

TEST(DesktopAppWithoutHome, TouchesNoPath) {
  // HOME is taken out of the environment altogether, which is not the same as setting it to an
  // empty text.
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(installed_app_path().error(), "HOME not set");
  EXPECT_EQ(remove_desktop_app().error(), "HOME not set");
  // Default system paths are enough, because the missing HOME is reported before a failure to
  // start open could be.
  EXPECT_EQ(launch_installed_desktop_app(SystemPaths{}).error(), "HOME not set");
}

}  // namespace
}  // namespace velmorrane::self_hosted
