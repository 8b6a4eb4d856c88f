// Paths as plain text: the page's path operations, which read and write no
// file, and the well-known folders of this operating system (one file per
// system: paths_linux.cpp, paths_macos.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/base/result.hpp"

namespace velmorrane::shell {

inline constexpr std::size_t MAX_PATH_BYTES = 4096;

// Reads an environment variable; a stand-in in tests.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
EnvironmentReader process_environment();

// The user's folders on this operating system.
struct BaseDirectories {
  std::string home;
  std::string config;
  std::string data;
  std::string cache;
  std::string log;
  std::string temp;
  std::string document;
  std::string download;
  std::string desktop;
  std::string picture;
  std::string audio;
  std::string video;
};
Result<BaseDirectories> platform_directories(const EnvironmentReader& env);

// The folder named `name` ("home", "config", "app_data", "resource", ...;
// see base_directory_names), where the application's own folders are the
// system's joined with `identifier`.
Result<std::string> base_directory(const std::string& name, const BaseDirectories& dirs,
                                   const std::string& identifier, const std::string& resource_dir);
const std::vector<std::string>& base_directory_names();

// POSIX path text, lexically: "." and ".." folded, repeated and trailing
// slashes dropped; "" normalizes to ".".
std::string normalize_path(const std::string& path);
std::string join_paths(const std::vector<std::string>& parts);
// Right to left until a part is absolute, else onto `cwd`.
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd);
std::string path_dirname(const std::string& path);
std::string path_basename(const std::string& path);
// The extension without its dot ("" when there is none; "archive.tar.gz"
// gives "gz", ".profile" gives "").
std::string path_extname(const std::string& path);
bool path_is_absolute(const std::string& path);
// `relative` under `base`: refused when absolute or when it climbs out.
Result<std::string> join_under(const std::string& base, const std::string& relative);

}  // namespace velmorrane::shell

namespace velmorrane::shell {
// The kind of package the program at `program` came in: "app" inside a
// macOS application bundle (X.app/Contents/MacOS/program), else nothing.
std::optional<std::string> bundle_type_of(const std::filesystem::path& program);
}  // namespace velmorrane::shell
