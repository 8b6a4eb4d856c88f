// The desktop app: copying the staged bundle into the user's Applications
// folder, telling whether the copy there is current, starting it and
// removing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::string_view DESKTOP_APP_NAME = "Velmorrane";

// The staging record: which build of the desktop app is staged or installed.
struct ExplorerStageManifest {
  std::uint32_t schema_version = 0;
  std::string bundle_version;
  std::uint64_t staged_at = 0;

  bool operator==(const ExplorerStageManifest&) const = default;
};

// The stored form: one JSON object with the three keys (others ignored).
// Anything unreadable counts as no record.
std::optional<ExplorerStageManifest> parse_explorer_stage_manifest(std::string_view text);

// The installed copy's record: compact JSON, keys in field order.
std::string explorer_stage_manifest_json(const ExplorerStageManifest& manifest);

// Whether the installed copy at `installed` is a directory whose record names
// the staged build exactly, staged no earlier than `staged`.
bool installed_copy_is_current(const std::filesystem::path& installed, const ExplorerStageManifest& staged);

// HOME joined with "Applications/Velmorrane.app", or "HOME not set".
Result<std::filesystem::path> installed_app_path();

// The record inside an installed copy.
std::filesystem::path installed_stage_manifest_path(const std::filesystem::path& installed);

// "explorer/Velmorrane.app" in the resources folder when it is a directory.
std::optional<std::filesystem::path> bundled_explorer_source(const std::filesystem::path& resources);

// "explorer/stage-manifest.json" in the resources folder, when readable.
std::optional<ExplorerStageManifest> read_explorer_stage_manifest(const std::filesystem::path& resources);

// The not-staged message, naming the resources' explorer folder when there
// is a resources folder.
std::string desktop_app_install_error(const std::optional<std::filesystem::path>& resources);

// Copies the staged build whether or not the installed copy is current.
Result<std::filesystem::path> install_desktop_app(const std::optional<std::filesystem::path>& resources,
                                                  const SystemPaths& paths);

// Copies the staged build only when the installed copy is not current.
Result<std::filesystem::path> ensure_desktop_app_installed(
    const std::optional<std::filesystem::path>& resources, const SystemPaths& paths);

// Replaces the installed copy with `source` and leaves `staged` inside it.
Result<std::filesystem::path> install_desktop_app_from_source(const std::filesystem::path& source,
                                                              const ExplorerStageManifest& staged,
                                                              const SystemPaths& paths);

// Starts the installed copy with `open` and does not wait for the app.
Status launch_installed_desktop_app(const SystemPaths& paths);

// Removes the installed copy; nothing installed is success.
Status remove_desktop_app();

// Removes a folder with its contents or a file. A symbolic link is removed
// itself: what it points at is never touched.
Status remove_dir_all(const std::filesystem::path& path);

}  // namespace velmorrane::self_hosted
