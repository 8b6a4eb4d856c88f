/*
 * Asks through the error_code overloads, so a failed lookup throws no filesystem_error; only
 * something_at looks at a link itself, not its target.
 */
#include "velmorrane/base/file_queries.hpp"

#include <system_error>

namespace velmorrane {
namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace velmorrane
