// Whole-file writes that never leave a half-written file behind: the bytes go
// to a fresh temporary file in the same folder, which is then renamed over the
// destination.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmorrane/base/result.hpp"

namespace velmorrane {

enum class FileMode {
  // 0600 whatever the older file had: for anything that holds a secret.
  Private,
  // The older file's permission bits, or 0644 less the umask for a new file;
  // never writable by a group or other accounts.
  KeepOrDefault,
};

// Fails with the system's error text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view data,
                         FileMode mode = FileMode::KeepOrDefault);

// The same with an exact mode (for example 0755 for a script).
Status write_file_atomic_mode(const std::filesystem::path& path, std::string_view data, mode_t mode);

// The whole file as bytes, or the system's error text.
Result<std::string> read_file(const std::filesystem::path& path);

// A new file that did not exist before, created with O_EXCL under `dir` with
// a name that starts with `prefix`, mode 0600. Returns its path.
Result<std::filesystem::path> create_unique_file(const std::filesystem::path& dir, std::string_view prefix,
                                                 std::string_view data);

// The system's description of an errno value.
std::string os_error_text(int err);

}  // namespace velmorrane
