/*
 * Installs the staged app bundle into the user's Applications folder, starts it and removes it.
 * install_desktop_app and ensure_desktop_app_installed both find the bundle and its stage
 * manifest, then hand over to install_desktop_app_from_source, which builds a complete copy in a
 * private staging folder and renames it into place. The manifest is stored inside that copy, and a
 * later ensure_desktop_app_installed compares it with the staged one to decide whether to copy
 * again. State lives on disk alone, so the order of the steps there is what keeps a half-made copy
 * from being taken for an installed one.
 */
#include "self_hosted/desktop_app.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "self_hosted/manifests.hpp"
#include "self_hosted/platform.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace fs = std::filesystem;
namespace logging = velmorrane::installer::logging;

namespace {

constexpr std::string_view LOG_TARGET = "velmorrane_installer_gui::self_hosted::desktop_app";

constexpr std::string_view STAGING_HINT =
    ". Run: cd apps/installer-gui && npm run stage-explorer (or npm run stage-bundled-resources), "
    "then restart the installer and try again.";
constexpr std::string_view RERUN_HINT =
    " Re-run the staging step: cd apps/installer-gui && npm run stage-explorer.";
constexpr std::string_view RESTART_HINT =
    " Run: cd apps/installer-gui && npm run stage-explorer, then restart the installer.";

std::string bundle_folder_name() { return std::string(DESKTOP_APP_NAME) + ".app"; }

fs::path explorer_folder(const fs::path& resources) { return resources / "explorer"; }

// "Some(3)" when the tool exited, "None" when a signal ended it.
std::string exit_code_text(const ProcessOutput& out) {
  if (out.exit_code >= 0) return "Some(" + std::to_string(out.exit_code) + ")";
  return "None";
}

// The user's Applications folder, judged as the install root's own folders
// are (made when missing): the installer opens the program it finds there, so
// another account that may change the folder could put its own program in the
// app's place. A folder of the user's that others may write in is refused
// with the command that closes it.
Status check_applications_folder(const fs::path& applications, MissingFolder missing) {
  auto folder = open_own_folder(applications.parent_path(), applications.filename(), missing);
  if (folder) return {};
  std::string message = folder.error();
  struct stat info {};
  // The chmod advice is added when the folder is the user's own and its group or other write bit
  // is set; for another owner's folder the command would not help. If stat fails, the first error
  // stands as it is.
  if (::stat(applications.c_str(), &info) == 0 && info.st_uid == ::geteuid() &&
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    message += ". To use it, run: chmod go-w " + shell_single_quoted(applications.string());
  return fail(message);
}

// No group or other account may write any entry of the copy, whatever the
// bundle's modes; links are not followed and keep their own.
Status close_to_other_writers(const fs::path& copy) {
  std::error_code ec;
  // The list starts with the copy itself because the iterator reports only what lies inside it.
  // The walk finishes before the first mode is changed.
  std::vector<fs::path> entries{copy};
  for (fs::recursive_directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  // An iterator that fails turns into the end iterator, so the loop simply stops; without this
  // test a partly listed copy would pass as fully closed.
  if (ec) return fail(ec.message());
  for (const auto& entry : entries) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) return fail(os_error_text(errno));
    // chmod follows links, so treating a link like a file could change the mode of something
    // outside the copy.
    if (S_ISLNK(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) continue;
    // The 07777 mask drops the file type bits that lstat puts in st_mode. The two write bits are
    // then cleared and the rest stays: 0775 becomes 0755 and 0666 becomes 0644.
    if (::chmod(entry.c_str(), info.st_mode & 07777 & ~mode_t{S_IWGRP | S_IWOTH}) != 0)
      return fail(os_error_text(errno));
  }
  return {};
}

// The bundle copied to `copy` (in a folder of its own beside `dest`), closed
// to other writers, given its record, and renamed to `dest`.
Result<fs::path> copy_into_place(const fs::path& source, const fs::path& dest, const fs::path& copy,
                                 const ExplorerStageManifest& staged, const SystemPaths& paths) {
  ProcessSpec ditto;
  ditto.program = paths.ditto.string();
  ditto.args = {source.string(), copy.string()};
  auto copied = run_process(ditto);
  const std::string app = bundle_folder_name();
  // Two failures are told apart: here ditto could not be run at all, while below it ran and did
  // not succeed.
  if (!copied) return fail("Failed to copy " + app + " with ditto: " + copied.error());
  if (!copied->success()) {
    return fail("Failed to copy " + app + " from " + source.string() + " to " + dest.string() +
                " (ditto exit " + exit_code_text(*copied) + ").");
  }
  if (auto closed = close_to_other_writers(copy); !closed) return closed.take_error();

  // The record goes in before the rename, so the app and its record appear at the destination
  // together. If writing it fails, the installed copy has not been touched yet.
  const fs::path record = installed_stage_manifest_path(copy);
  if (auto made = make_folders(record.parent_path()); !made) return made.take_error();
  if (auto written = write_file_atomic(record, explorer_stage_manifest_json(staged)); !written)
    return written.take_error();

  // The old copy stays until the new one is complete, so a failed copy or record leaves it in
  // place. It has to go before the rename, which cannot replace a folder that has contents.
  if (something_at(dest)) {
    if (auto removed = remove_dir_all(dest); !removed) return removed.take_error();
  }
  if (::rename(copy.c_str(), dest.c_str()) != 0) return fail(os_error_text(errno));
  return dest;
}

}  // namespace

std::optional<ExplorerStageManifest> parse_explorer_stage_manifest(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return std::nullopt;
  JsonObjectReader reader(*json, "ExplorerStageManifest");
  auto schema_version = reader.u32("schema_version");
  auto bundle_version = reader.string("bundle_version");
  auto staged_at = reader.unsigned_integer("staged_at", std::numeric_limits<std::uint64_t>::max());
  // A record counts as a whole or not at all. The schema version must be present, but its value is
  // not compared with anything here.
  if (!schema_version || !bundle_version || !staged_at) return std::nullopt;
  return ExplorerStageManifest{*schema_version, *bundle_version, *staged_at};
}

std::string explorer_stage_manifest_json(const ExplorerStageManifest& manifest) {
  Json json = Json::object();
  json["schema_version"] = manifest.schema_version;
  json["bundle_version"] = manifest.bundle_version;
  json["staged_at"] = manifest.staged_at;
  return to_compact_json(json);
}

bool installed_copy_is_current(const fs::path& installed, const ExplorerStageManifest& staged) {
  if (!is_folder(installed)) return false;
  auto text = read_regular_file(installed_stage_manifest_path(installed), MAX_RECORD_BYTES);
  // A copy without a readable record counts as out of date, which leads to a fresh copy rather
  // than an error.
  if (!text) return false;
  auto record = parse_explorer_stage_manifest(*text);
  // Versions are compared for equality, not order, so a staged older version replaces a newer one.
  // Within one version the time decides: installed 200 against staged 100 is current, while
  // installed 100 against staged 200 is not, so a rebuild under the same version number is still
  // copied.
  return record && record->bundle_version == staged.bundle_version && record->staged_at >= staged.staged_at;
}

Result<fs::path> installed_app_path() {
  auto home = home_dir();
  if (!home) return home.take_error();
  return *home / "Applications" / bundle_folder_name();
}

// The record lies inside the bundle, so replacing or removing the app takes its record along.
fs::path installed_stage_manifest_path(const fs::path& installed) {
  return installed / "Contents" / "Resources" / "velmorrane-explorer-stage.json";
}

std::optional<fs::path> bundled_explorer_source(const fs::path& resources) {
  fs::path source = explorer_folder(resources) / bundle_folder_name();
  if (!is_folder(source)) return std::nullopt;
  return source;
}

std::optional<ExplorerStageManifest> read_explorer_stage_manifest(const fs::path& resources) {
  auto text = read_regular_file(explorer_folder(resources) / "stage-manifest.json", MAX_RECORD_BYTES);
  if (!text) return std::nullopt;
  return parse_explorer_stage_manifest(*text);
}

std::string desktop_app_install_error(const std::optional<fs::path>& resources) {
  std::string message = std::string(DESKTOP_APP_NAME) + " desktop app not staged";
  if (resources) message += " under " + explorer_folder(*resources).string();
  return message + std::string(STAGING_HINT);
}

Result<fs::path> install_desktop_app(const std::optional<fs::path>& resources, const SystemPaths& paths) {
  if (!resources) return fail(desktop_app_install_error(std::nullopt));
  auto source = bundled_explorer_source(*resources);
  // The bundle is looked for before the manifest, so with nothing staged the user reads the
  // not-staged message; the manifest message below means that the bundle is there without its
  // record.
  if (!source) return fail(desktop_app_install_error(resources));
  auto staged = read_explorer_stage_manifest(*resources);
  if (!staged) return fail("Missing stage-manifest.json in bundled explorer." + std::string(RERUN_HINT));
  return install_desktop_app_from_source(*source, *staged, paths);
}

Result<fs::path> ensure_desktop_app_installed(const std::optional<fs::path>& resources,
                                              const SystemPaths& paths) {
  if (!resources) return fail(desktop_app_install_error(std::nullopt));
  auto staged = read_explorer_stage_manifest(*resources);
  if (!staged) return fail("Explorer not staged (missing stage-manifest.json)." + std::string(RESTART_HINT));
  auto source = bundled_explorer_source(*resources);
  if (!source) return fail(desktop_app_install_error(resources));

  auto dest = installed_app_path();
  if (!dest) return dest.take_error();
  // The folder is judged before the installed record is read, because the up-to-date case returns
  // without reaching the same check in install_desktop_app_from_source.
  if (auto judged = check_applications_folder(dest->parent_path(), MissingFolder::Create); !judged)
    return judged.take_error();
  if (installed_copy_is_current(*dest, *staged)) {
    logging::debug(LOG_TARGET, "Desktop app already up to date", {{"dest", dest->string()}});
    return *dest;
  }
  return install_desktop_app_from_source(*source, *staged, paths);
}

Result<fs::path> install_desktop_app_from_source(const fs::path& source, const ExplorerStageManifest& staged,
                                                 const SystemPaths& paths) {
  logging::info(LOG_TARGET, "Installing Velmorrane desktop app",
                {{"source", source.string()}, {"bundle_version", staged.bundle_version}});
  if (!is_folder(source))
    return fail(std::string(DESKTOP_APP_NAME) + " app bundle not found at " + source.string() + ".");

  auto dest = installed_app_path();
  if (!dest) return dest.take_error();
  // Repeated for callers that come here directly. It also makes a missing Applications folder,
  // without which mkdtemp below would fail.
  if (auto judged = check_applications_folder(dest->parent_path(), MissingFolder::Create); !judged)
    return judged.take_error();

  // The copy is made in a folder only the user may enter (mkdtemp: 0700)
  // beside its place, closed to other writers there, and only then renamed
  // into place: ditto keeps the bundle's modes, however loose.
  std::string staging = (dest->parent_path() / ("." + bundle_folder_name() + ".staging-XXXXXX")).string();
  // mkdtemp replaces the six X characters in the string itself, so from here on `staging` holds
  // the real folder name. Being beside the destination keeps the later rename within one file
  // system.
  if (::mkdtemp(staging.data()) == nullptr) return fail(os_error_text(errno));
  auto installed = copy_into_place(source, *dest, fs::path(staging) / bundle_folder_name(), staged, paths);
  std::error_code ec;
  // Runs after success and failure alike: it removes an empty folder or whatever a failed step
  // left. Its own error is ignored so that the caller gets the outcome of the installation.
  fs::remove_all(staging, ec);
  return installed;
}

Status launch_installed_desktop_app(const SystemPaths& paths) {
  auto installed = installed_app_path();
  if (!installed) return installed.take_error();
  // Asked before the folder is judged, so a user who never installed the app is told to install it
  // rather than shown a folder error.
  if (!something_at(*installed)) {
    return fail(std::string(DESKTOP_APP_NAME) + " is not installed at " + installed->string() +
                ". Run Express install from the installer first.");
  }
  // The folder may have changed since the installation, so it is judged again before a program in
  // it is opened. A launch has no reason to create it, hence MissingFolder::Fail.
  if (auto judged = check_applications_folder(installed->parent_path(), MissingFolder::Fail); !judged)
    return judged;
  ProcessSpec open;
  open.program = paths.open.string();
  open.args = {installed->string()};
  // `open` hands the app to the system and returns; the reaper of a
  // detached start collects it so no zombie is left behind.
  auto started = spawn_detached(open);
  if (!started) return fail("Failed to launch " + std::string(DESKTOP_APP_NAME) + ": " + started.error());
  return {};
}

Status remove_desktop_app() {
  auto installed = installed_app_path();
  if (!installed) return installed.take_error();
  if (!something_at(*installed)) return {};
  return remove_dir_all(*installed);
}

Status remove_dir_all(const fs::path& path) {
  std::error_code ec;
  // symlink_status describes the entry itself; status would report a link's target, and the link
  // branch below would never be taken.
  const fs::file_status own = fs::symlink_status(path, ec);
  if (fs::is_symlink(own)) {
    // Following the link would empty a folder the user keeps elsewhere.
    fs::remove(path, ec);
  } else if (fs::is_directory(own)) {
    // Links inside the folder are removed as links; remove_all does not follow them.
    fs::remove_all(path, ec);
  } else if (fs::is_regular_file(own)) {
    fs::remove(path, ec);
  } else {
    // A path that does not exist ends here. `ec` may already say so, and returning now keeps that
    // from being reported as a failure.
    return {};
  }
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace velmorrane::self_hosted
