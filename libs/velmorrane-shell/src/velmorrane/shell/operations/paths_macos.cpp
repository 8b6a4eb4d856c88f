// The user's folders as macOS lays them out under the home folder.
#include "velmorrane/shell/operations/paths.hpp"

namespace velmorrane::shell {

Result<BaseDirectories> platform_directories(const EnvironmentReader& env) {
  auto home_value = env("HOME");
  // Each folder below but the temporary one is built on this path, so an unset or relative HOME
  // fails the whole call rather than yielding relative folders.
  if (!home_value || !path_is_absolute(*home_value)) return fail("HOME is not set to an absolute path");
  BaseDirectories d;
  d.home = normalize_path(*home_value);
  d.config = d.home + "/Library/Application Support";
  d.data = d.config;
  d.cache = d.home + "/Library/Caches";
  d.log = d.home + "/Library/Logs";
  auto tmp = env("TMPDIR");
  // Unlike HOME, an unset or relative TMPDIR is no error: the temporary folder is then /tmp.
  d.temp = tmp && path_is_absolute(*tmp) ? normalize_path(*tmp) : "/tmp";
  d.document = d.home + "/Documents";
  d.download = d.home + "/Downloads";
  d.desktop = d.home + "/Desktop";
  d.picture = d.home + "/Pictures";
  d.audio = d.home + "/Music";
  d.video = d.home + "/Movies";
  return d;
}

}  // namespace velmorrane::shell
