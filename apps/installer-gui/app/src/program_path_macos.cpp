/*
 * Asks the dynamic loader for the executable's path, then resolves it to an absolute path without
 * symbolic links.
 */
#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "program_path.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::installer {

Result<std::filesystem::path> running_program_path() {
  std::uint32_t size = 0;
  // With no buffer the call only stores the needed size, terminator included.
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return fail(os_error_text(ENAMETOOLONG));
  // Drops the terminator and any padding after it.
  raw.resize(raw.find('\0'));
  char resolved[PATH_MAX];
  if (!::realpath(raw.c_str(), resolved)) return fail(os_error_text(errno));
  return std::filesystem::path(resolved);
}

}  // namespace velmorrane::installer
#endif
