#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "self_hosted/os_socket.hpp"

namespace velmorrane::self_hosted {
namespace {

bool add_flag(int fd, int get, int set, int flag) {
  const int flags = ::fcntl(fd, get);
  return flags >= 0 && ::fcntl(fd, set, flags | flag) == 0;
}

}  // namespace

// Darwin's socket() takes no type flags, so the descriptor's flags are set
// right after it is made.
int open_socket(int family, SocketMode mode) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  bool ok = add_flag(fd, F_GETFD, F_SETFD, FD_CLOEXEC);
  if (ok && mode == SocketMode::NonBlocking) ok = add_flag(fd, F_GETFL, F_SETFL, O_NONBLOCK);
  if (!ok) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace velmorrane::self_hosted
