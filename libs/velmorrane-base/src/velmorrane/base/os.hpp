// The few calls whose form differs between the operating systems we build
// for. Each lives in one file per system (os_linux.cpp, os_macos.cpp) that
// CMake picks; the rest of the tree uses only these functions and plain POSIX.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "velmorrane/base/result.hpp"

namespace velmorrane::base {

struct PipeEnds {
  int read_end = -1;
  int write_end = -1;
};

// A pipe whose two ends are closed in any program this process starts.
// Fails with the system's error text.
Result<PipeEnds> open_cloexec_pipe();

// A socket closed in any program this process starts, optionally
// non-blocking. Fails with the system's error text.
Result<int> open_socket(int family, int type, bool nonblocking);

// The absolute path of the running program.
Result<std::filesystem::path> executable_path();

// The group whose members may become root (a Mac's `admin`): a folder of that
// group is as safe from other accounts as one of root's. None where no group
// may.
std::optional<gid_t> administrators_group();

// Whether the volume that holds the open file `fd` ignores ownership (a Mac's
// default for external disks): the kernel then takes every account for the
// owner of everything there, so no owner or mode on it keeps another account
// out. Fails with the system's error text.
Result<bool> volume_ignores_ownership(int fd);

}  // namespace velmorrane::base
