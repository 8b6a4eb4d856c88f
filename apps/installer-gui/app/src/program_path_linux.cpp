/*
 * Follows the link the Linux kernel keeps to the running executable, so the working directory and
 * arguments do not matter.
 */
#if defined(__linux__)
#include <system_error>

#include "program_path.hpp"

namespace velmorrane::installer {

Result<std::filesystem::path> running_program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

}  // namespace velmorrane::installer
#endif
