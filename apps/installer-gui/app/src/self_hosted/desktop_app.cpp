#include "self_hosted/desktop_app.hpp"

#include <limits>
#include <system_error>

#include "self_hosted/manifests.hpp"
#include "self_hosted/platform.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/process.hpp"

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

}  // namespace

std::optional<ExplorerStageManifest> parse_explorer_stage_manifest(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return std::nullopt;
  JsonObjectReader reader(*json, "ExplorerStageManifest");
  auto schema_version = reader.u32("schema_version");
  auto bundle_version = reader.string("bundle_version");
  auto staged_at = reader.unsigned_integer("staged_at", std::numeric_limits<std::uint64_t>::max());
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
  if (!text) return false;
  auto record = parse_explorer_stage_manifest(*text);
  return record && record->bundle_version == staged.bundle_version && record->staged_at >= staged.staged_at;
}

Result<fs::path> installed_app_path() {
  auto home = home_dir();
  if (!home) return home.take_error();
  return *home / "Applications" / bundle_folder_name();
}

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
  if (something_at(*dest)) {
    if (auto removed = remove_dir_all(*dest); !removed) return removed.take_error();
  }
  if (auto made = make_folders(dest->parent_path()); !made) return made.take_error();

  ProcessSpec ditto;
  ditto.program = paths.ditto.string();
  ditto.args = {source.string(), dest->string()};
  auto copied = run_process(ditto);
  const std::string app = bundle_folder_name();
  if (!copied) return fail("Failed to copy " + app + " with ditto: " + copied.error());
  if (!copied->success()) {
    return fail("Failed to copy " + app + " from " + source.string() + " to " + dest->string() +
                " (ditto exit " + exit_code_text(*copied) + ").");
  }

  const fs::path record = installed_stage_manifest_path(*dest);
  if (auto made = make_folders(record.parent_path()); !made) return made.take_error();
  if (auto written = write_file_atomic(record, explorer_stage_manifest_json(staged)); !written)
    return written.take_error();
  return *dest;
}

Status launch_installed_desktop_app(const SystemPaths& paths) {
  auto installed = installed_app_path();
  if (!installed) return installed.take_error();
  if (!something_at(*installed)) {
    return fail(std::string(DESKTOP_APP_NAME) + " is not installed at " + installed->string() +
                ". Run Express install from the installer first.");
  }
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
  const fs::file_status own = fs::symlink_status(path, ec);
  if (fs::is_symlink(own)) {
    // Following the link would empty a folder the user keeps elsewhere.
    fs::remove(path, ec);
  } else if (fs::is_directory(own)) {
    fs::remove_all(path, ec);
  } else if (fs::is_regular_file(own)) {
    fs::remove(path, ec);
  } else {
    return {};
  }
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace velmorrane::self_hosted
