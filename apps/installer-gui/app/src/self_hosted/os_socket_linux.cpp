/*
 * Passes close-on-exec and non-blocking as socket type bits, so no other thread can start a
 * program between creation and flagging.
 */
#include <sys/socket.h>

#include "self_hosted/os_socket.hpp"

namespace velmorrane::self_hosted {

int open_socket(int family, SocketMode mode) {
  int type = SOCK_STREAM | SOCK_CLOEXEC;
  if (mode == SocketMode::NonBlocking) type |= SOCK_NONBLOCK;
  return ::socket(family, type, 0);
}

}  // namespace velmorrane::self_hosted
