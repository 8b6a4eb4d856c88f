// The user's folders by the XDG base-directory and user-directory rules.
#include <fstream>
#include <map>

#include "velmorrane/shell/operations/paths.hpp"

namespace velmorrane::shell {
namespace {

constexpr std::size_t MAX_USER_DIRS_BYTES = 64 * 1024;

// Unset, empty and relative values all count as missing, so the caller's default applies.
std::optional<std::string> absolute_env(const EnvironmentReader& env, const char* name) {
  auto v = env(name);
  if (!v || !path_is_absolute(*v)) return std::nullopt;
  return normalize_path(*v);
}

// user-dirs.dirs holds lines XDG_DOCUMENTS_DIR="$HOME/Documents"; a value
// must be absolute or start with $HOME/.
std::map<std::string, std::string> user_dirs(const std::string& config, const std::string& home) {
  std::map<std::string, std::string> out;
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  std::size_t read = 0;
  // The added 1 counts the newline getline removes. The line that crosses the limit is not parsed
  // and ends the reading, while earlier entries stay. A missing file gives an empty map.
  while (std::getline(in, line) && (read += line.size() + 1) <= MAX_USER_DIRS_BYTES) {
    auto eq = line.find('=');
    if (line.starts_with('#') || eq == std::string::npos) continue;
    auto key = line.substr(0, eq);
    auto value = line.substr(eq + 1);
    // A lone quote is both front and back, so the length test is what turns it away.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // Escapes are not decoded here, so a value holding one is skipped whole.
    if (value.find('\\') != std::string::npos) continue;
    // Cutting five characters keeps the slash: with home "/home/u", "$HOME/Music" becomes
    // "/home/u/Music".
    if (value.starts_with("$HOME/"))
      value = home + value.substr(5);
    else if (value == "$HOME")
      value = home;
    else if (!path_is_absolute(value))
      continue;
    // When a key is repeated, the later accepted line wins.
    out[key] = normalize_path(value);
  }
  return out;
}

}  // namespace

Result<BaseDirectories> platform_directories(const EnvironmentReader& env) {
  auto home_value = env("HOME");
  // The defaults below hang on the home folder, so nothing can be answered without it.
  if (!home_value || !path_is_absolute(*home_value)) return fail("HOME is not set to an absolute path");
  BaseDirectories d;
  d.home = normalize_path(*home_value);
  d.config = absolute_env(env, "XDG_CONFIG_HOME").value_or(d.home + "/.config");
  d.data = absolute_env(env, "XDG_DATA_HOME").value_or(d.home + "/.local/share");
  d.cache = absolute_env(env, "XDG_CACHE_HOME").value_or(d.home + "/.cache");
  d.log = absolute_env(env, "XDG_STATE_HOME").value_or(d.home + "/.local/state");
  d.temp = absolute_env(env, "TMPDIR").value_or("/tmp");
  // Needs d.config and d.home filled in already: one locates the file, the other replaces $HOME.
  auto listed = user_dirs(d.config, d.home);
  auto user = [&](const char* key, const char* fallback) {
    // The environment wins over the file, and the file over the English folder name under home.
    if (auto v = absolute_env(env, key)) return *v;
    if (auto found = listed.find(key); found != listed.end()) return found->second;
    return d.home + "/" + fallback;
  };
  d.document = user("XDG_DOCUMENTS_DIR", "Documents");
  d.download = user("XDG_DOWNLOAD_DIR", "Downloads");
  d.desktop = user("XDG_DESKTOP_DIR", "Desktop");
  d.picture = user("XDG_PICTURES_DIR", "Pictures");
  d.audio = user("XDG_MUSIC_DIR", "Music");
  d.video = user("XDG_VIDEOS_DIR", "Videos");
  return d;
}

}  // namespace velmorrane::shell
