// The folder browser of the storage step: the folders shown at the top of the
// tree and the sub-folders of one folder. Only folders are ever listed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::installer::storage_paths {

struct StoragePathEntry {
  std::string path;
  std::string label;
  bool has_children = false;
};

// Where the mounted volumes appear on macOS.
inline constexpr const char* DEFAULT_VOLUMES_DIR = "/Volumes";

inline constexpr const char* NOT_A_DIRECTORY_MESSAGE = "Path is not a directory";

// The entry of a folder (links followed), or none when `path` is not one.
// Without a label the entry is labelled with the path's last component.
std::optional<StoragePathEntry> entry(const std::filesystem::path& path,
                                      const std::optional<std::string>& label = std::nullopt);

// Appends unless an entry with the same path text is already listed.
void push_unique(std::vector<StoragePathEntry>& list, StoragePathEntry item);

// The home folder ("Home"), then every volume, or "/" ("Macintosh HD") when
// neither gave an entry. Never fails.
std::vector<StoragePathEntry> list_storage_roots(
    const std::filesystem::path& volumes_dir = DEFAULT_VOLUMES_DIR);

// The sub-folders of `parent` (trimmed; it must be an absolute path), sorted
// by lower-cased label.
Result<std::vector<StoragePathEntry>> list_storage_dir_children(const std::string& parent);

Json storage_path_entries_to_json(const std::vector<StoragePathEntry>& entries);

}  // namespace velmorrane::installer::storage_paths
