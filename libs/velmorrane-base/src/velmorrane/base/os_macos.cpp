/*
 * Answers the os.hpp calls with Darwin's system calls. New descriptors go through one helper that
 * sets their flags, and a failure there closes them, so a caller owns descriptors only on success.
 */
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/thread.hpp"

namespace velmorrane::base {
namespace {

// Darwin has no atomic close-on-exec flag for pipes and sockets; the flag is
// set right after creation.
Status set_descriptor_flags(int fd, bool nonblocking) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return fail(os_error_text(errno));
  if (nonblocking) {
    int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags, so the present ones are read and kept.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  }
  return {};
}

}  // namespace

Result<PipeEnds> open_cloexec_pipe() {
  int ends[2];
  if (::pipe(ends) != 0) return fail(os_error_text(errno));
  for (int fd : ends) {
    // The error text is already built when the ends are closed, so close cannot alter it.
    if (auto set = set_descriptor_flags(fd, false); !set) {
      ::close(ends[0]);
      ::close(ends[1]);
      return set.take_error();
    }
  }
  return PipeEnds{.read_end = ends[0], .write_end = ends[1]};
}

Result<int> open_socket(int family, int type, bool nonblocking) {
  int fd = ::socket(family, type, 0);
  if (fd < 0) return fail(os_error_text(errno));
  if (auto set = set_descriptor_flags(fd, nonblocking); !set) {
    ::close(fd);
    return set.take_error();
  }
  return fd;
}

Result<std::filesystem::path> executable_path() {
  // With size 0 the first call copies nothing and stores the length needed.
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (::_NSGetExecutablePath(buffer.data(), &size) != 0) return fail("the program's path is unavailable");
  std::error_code ec;
  // The reported path may contain links or "..", and canonical resolves them; it fails if the file
  // is gone.
  auto resolved = std::filesystem::canonical(buffer.data(), ec);
  if (ec) return fail(ec.message());
  return resolved;
}

// For a root-owned folder of this group, own_files.cpp accepts mode 0775 but refuses 0777 in
// FolderRole::Used.
std::optional<gid_t> administrators_group() { return gid_t{80}; }

Result<bool> volume_ignores_ownership(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return fail(os_error_text(errno));
  return (info.f_flags & MNT_IGNORE_OWNERSHIP) != 0;
}

void name_this_thread(const char* name) { pthread_setname_np(name); }

}  // namespace velmorrane::base
