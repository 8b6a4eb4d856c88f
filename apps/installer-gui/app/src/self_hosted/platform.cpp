#include "self_hosted/platform.hpp"

#include <mutex>

#include "velmorrane/base/process.hpp"

namespace velmorrane::self_hosted {
namespace {

std::mutex paths_mutex;
SystemPaths& paths_storage() {
  static SystemPaths paths;
  return paths;
}

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

SystemPaths SystemPaths::under(const std::filesystem::path& root) {
  SystemPaths d;
  auto re = [&](const std::filesystem::path& p) { return root / p.relative_path(); };
  return SystemPaths{re(d.hosts_file), re(d.etc_paths),  re(d.etc_paths_d), re(d.homebrew_prefix),
                     re(d.usr_local),  re(d.ditto),      re(d.osascript),   re(d.open),
                     re(d.launchctl)};
}

const SystemPaths& system_paths() {
  std::lock_guard lock(paths_mutex);
  return paths_storage();
}

void set_system_paths(SystemPaths paths) {
  std::lock_guard lock(paths_mutex);
  paths_storage() = std::move(paths);
}

Result<std::filesystem::path> home_dir() {
  auto home = env_var("HOME");
  if (!home || !valid_utf8(*home)) return fail("HOME not set");
  return std::filesystem::path(*home);
}

Result<std::filesystem::path> default_install_root() {
  auto home = home_dir();
  if (!home) return home.take_error();
  return *home / ".velmorrane";
}

}  // namespace velmorrane::self_hosted
