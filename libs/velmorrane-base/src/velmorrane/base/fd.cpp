/*
 * Hands a descriptor from one owner to the next, with -1 marking empty so none is closed twice.
 */
#include "velmorrane/base/fd.hpp"

#include <unistd.h>

namespace velmorrane::base {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace velmorrane::base
