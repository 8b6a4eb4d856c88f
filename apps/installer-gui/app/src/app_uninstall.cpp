#include "app_uninstall.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "self_hosted/desktop_app.hpp"
#include "self_hosted/maintenance.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/operation_guard.hpp"
#include "self_hosted/platform.hpp"
#include "self_hosted/platform_macos.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer::app_uninstall {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view NOTHING_FOUND =
    "No self-hosted install data was found. Removed any leftover background services.";

bool holds_install_data(const fs::path& root) {
  if (!is_folder(root)) return false;
  for (const fs::path& marker :
       {fs::path(self_hosted::PROFILE_FILE_NAME), fs::path(self_hosted::GATEWAY_MANIFEST_FILE_NAME),
        fs::path(self_hosted::TRIANGLE_MANIFEST_FILE_NAME), fs::path("postgres") / "PG_VERSION"})
    if (is_file(root / marker)) return true;
  return false;
}

// The script removes the bundle after the program has quit, when nobody can
// be told any more that it could not: a bundle in a folder the user may not
// write in (a disk image, a translocated copy on a read-only mount, which
// answers EROFS here) is reported now.
Status check_removable(const fs::path& bundle) {
  const fs::path folder = bundle.parent_path();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0) return {};
  return fail("Cannot remove " + bundle.string() + ": the folder " + folder.string() + " is not writable (" +
              os_error_text(errno) + ")");
}

// Writes the script at a name nobody could have taken first and starts it.
// Fails with the reason for the report.
Status schedule_bundle_removal(const fs::path& bundle) {
  if (auto removable = check_removable(bundle); !removable) return removable;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  const std::string prefix = "velmorrane-uninstall-" + std::to_string(::getpid()) + "-";
  auto script = create_unique_file(temp, prefix, removal_script(bundle));
  if (!script) return script.take_error();
  if (::chmod(script->c_str(), 0755) != 0) return fail(os_error_text(errno));
  ProcessSpec helper;
  helper.program = "/bin/sh";
  helper.args = {script->string()};
  if (auto started = spawn_detached(helper); !started)
    return fail("Failed to launch uninstall helper: " + started.error());
  return {};
}

}  // namespace

Json uninstall_application_result_to_json(const UninstallApplicationResult& result) {
  Json j = Json::object();
  j["message"] = result.message;
  j["quitApp"] = result.quit_app;
  return j;
}

bool services_registered() {
  auto agents = self_hosted::launch_agents_dir();
  if (!agents) return false;
  for (auto label : self_hosted::AGENT_LABELS)
    if (is_file(self_hosted::agent_plist_path(*agents, label))) return true;
  return false;
}

std::optional<fs::path> app_bundle_from_exe(const fs::path& program) {
  const fs::path macos = program.parent_path();
  const fs::path contents = macos.parent_path();
  const fs::path bundle = contents.parent_path();
  if (program.filename().empty() || macos.filename() != "MacOS" || contents.filename() != "Contents")
    return std::nullopt;
  const std::string name = bundle.filename().string();
  if (name.size() <= 4 || !ascii_equals_ignoring_case(std::string_view(name).substr(name.size() - 4), ".app"))
    return std::nullopt;
  return bundle;
}

std::string removal_script(const fs::path& bundle) {
  return "#!/bin/sh\n"
         "/bin/sleep 2\n"
         "/bin/rm -rf -- " +
         shell_single_quoted(bundle.string()) +
         "\n"
         "/bin/rm -f -- \"$0\"\n";
}

Result<UninstallApplicationResult> uninstall_application(const self_hosted::SystemPaths& paths,
                                                         const std::optional<fs::path>& program) {
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  // Never beside an installation or another removal.
  auto guard = self_hosted::try_begin_operation();
  if (!guard) return guard.take_error();
  const std::string root_text = root->string();

  UninstallApplicationResult result;
  const bool engine_ran = holds_install_data(*root) || services_registered();
  if (engine_ran) {
    auto report = self_hosted::uninstall_self_hosted(*root, true, paths);
    if (!report) return report.take_error();
    result.message = std::move(*report);
  } else {
    result.message = std::string(NOTHING_FOUND);
  }
  // The engine's report already names a desktop app it left behind.
  if (auto removed = self_hosted::remove_desktop_app(); !removed && !engine_ran)
    result.message += "\n\nCould not remove the desktop app: " + removed.error();

  auto scheduled = [&]() -> Status {
    auto exe = program ? Result<fs::path>(*program) : base::executable_path();
    if (!exe) return exe.take_error();
    auto bundle = app_bundle_from_exe(*exe);
    if (!bundle) {
      result.message += "\n\nInstall data under " + root_text + " has been removed (or was not present).";
      result.message +=
          "\n\nThis is a development build — the app bundle was not deleted. To remove a packaged "
          "install, run uninstall from the released Velmorrane Installer app.";
      return {};
    }
    if (auto started = schedule_bundle_removal(*bundle); !started) return started;
    result.message += "\n\nThe installer app will quit and be removed from:\n" + bundle->string();
    result.message +=
        "\n\nIf macOS still lists Velmorrane under Login Items, remove those entries in System "
        "Settings → General → Login Items.";
    result.quit_app = true;
    return {};
  }();
  if (!scheduled)
    result.message += "\n\nCould not schedule app removal: " + scheduled.error() +
                      ". Delete the Velmorrane Installer application manually from your Applications "
                      "folder or Programs list.";
  // Nothing of the installation stays in the home folder, its lock file
  // neither. Removed while still held: an installer that opened the old file
  // finds it locked, and the next one starts with a new file.
  std::error_code ec;
  fs::remove(self_hosted::operation_lock_path(*root), ec);
  logging::info(logging::TARGET_ROOT, "Full uninstall finished",
                {{"quit_app", result.quit_app ? "true" : "false"}});
  return result;
}

void exit_after_quit_delay(shell::Application& app) {
  // The start-up code writes out the log once the event loop has returned.
  app.exit_after(0, QUIT_DELAY);
}

}  // namespace velmorrane::installer::app_uninstall
