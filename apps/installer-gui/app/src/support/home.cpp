/*
 * Derives the install root from the HOME variable by path arithmetic alone, so a returned folder
 * may not exist yet.
 */
#include "support/home.hpp"

#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {

Result<std::filesystem::path> home_dir() {
  auto home = env_var("HOME");
  // The null test must stay first, since the later tests dereference the optional.
  if (!home || home->empty() || !is_valid_utf8(*home)) return fail("HOME not set");
  std::filesystem::path path(*home);
  if (!path.is_absolute()) return fail("HOME not set");
  return path;
}

Result<std::filesystem::path> default_install_root() {
  auto home = home_dir();
  // Passes home_dir's error on unchanged, so no root is built from a missing home.
  if (!home) return home.take_error();
  return *home / INSTALL_ROOT_FOLDER_NAME;
}

}  // namespace velmorrane::self_hosted
