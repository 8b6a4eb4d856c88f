#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/thread.hpp"

namespace velmorrane::base {

Result<PipeEnds> open_cloexec_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return PipeEnds{.read_end = ends[0], .write_end = ends[1]};
}

Result<int> open_socket(int family, int type, bool nonblocking) {
  int flags = SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0);
  int fd = ::socket(family, type | flags, 0);
  if (fd < 0) return fail(os_error_text(errno));
  return fd;
}

Result<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

// sudo's groups differ between distributions and grant nothing by themselves.
std::optional<gid_t> administrators_group() { return std::nullopt; }

// A Linux mount that sets one owner for every file (vfat's uid=) still keeps
// the modes it reports: the owner and mode checks hold there.
Result<bool> volume_ignores_ownership(int) { return false; }

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace velmorrane::base
