// The full uninstall: the home server with its data, the desktop app, and the
// installer's own application bundle, which a small script deletes once the
// installer has quit.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::installer::app_uninstall {

struct UninstallApplicationResult {
  std::string message;
  bool quit_app = false;
};

// How long after its reply the installer ends once its removal is scheduled.
inline constexpr std::chrono::milliseconds QUIT_DELAY{750};

Json uninstall_application_result_to_json(const UninstallApplicationResult& result);

// Whether one of the three agents' property lists is a regular file in the
// user's Library/LaunchAgents; false without HOME.
bool services_registered();

// The bundle folder when `program` lies at <name>.app/Contents/MacOS/<program>
// (".app" in any letter case); none for anything else, such as a build folder
// that merely sits below a folder ending in ".app".
std::optional<std::filesystem::path> app_bundle_from_exe(const std::filesystem::path& program);

// The self-removal script's text: wait, delete `bundle` (quoted as one literal
// shell word) and then the script itself ("$0").
std::string removal_script(const std::filesystem::path& bundle);

// Removes the home server with its data (when anything of it is there), the
// desktop app, and schedules the removal of the installer's bundle for the
// program at `program` (the running one when none). Fails only when HOME is
// not set, another operation is running, or the home server's removal fails.
Result<UninstallApplicationResult> uninstall_application(
    const self_hosted::SystemPaths& paths,
    const std::optional<std::filesystem::path>& program = std::nullopt);

// Ends the program with status 0 after QUIT_DELAY, with the log written out
// first. Returns at once.
void exit_after_quit_delay(shell::Application& app);

}  // namespace velmorrane::installer::app_uninstall
