#include "self_hosted/operation_guard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "support/home.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::self_hosted {
namespace {

// An atomic flag rather than a mutex: the slot is often taken on a command's
// thread and given back on the worker that ran the installation. The file
// lock alone would not do inside one process: each open file holds its own.
std::atomic<bool> slot_taken{false};

// The lock on the file beside the installation, -1 without a home folder, or
// the failure. A record lock (fcntl) rather than flock: it belongs to this
// process alone, so a program started while it is held can never keep it
// (a flock would go with every copy of the descriptor); and like flock it
// ends with the process, a killed one included.
Result<int> lock_installation() {
  auto root = default_install_root();
  if (!root) return -1;
  const std::filesystem::path path = operation_lock_path(*root);
  // A full uninstall removes the file while it holds the lock: a lock taken
  // on a file that no longer has the name guards nothing, so the new file is
  // taken instead.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      // A home folder that does not exist yet holds no installation to guard.
      if (errno == ENOENT) return -1;
      return fail("Cannot open " + path.string() + ": " + os_error_text(errno));
    }
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole_file) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EACCES || error == EAGAIN) return fail(std::string(OPERATION_BUSY_MESSAGE));
      return fail("Cannot lock " + path.string() + ": " + os_error_text(error));
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return fail(std::string(OPERATION_BUSY_MESSAGE));
}

}  // namespace

std::filesystem::path operation_lock_path(const std::filesystem::path& install_root) {
  std::filesystem::path path = install_root;
  path += ".lock";
  return path;
}

OperationGuard::OperationGuard(OperationGuard&& other) noexcept
    : held_(other.held_), lock_fd_(other.lock_fd_) {
  other.held_ = false;
  other.lock_fd_ = -1;
}

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
  if (this != &other) {
    release();
    held_ = other.held_;
    lock_fd_ = other.lock_fd_;
    other.held_ = false;
    other.lock_fd_ = -1;
  }
  return *this;
}

OperationGuard::~OperationGuard() { release(); }

void OperationGuard::release() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  if (held_) slot_taken.store(false, std::memory_order_release);
  held_ = false;
}

Result<OperationGuard> try_begin_operation() {
  bool expected = false;
  if (!slot_taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return fail(std::string(OPERATION_BUSY_MESSAGE));
  auto locked = lock_installation();
  if (!locked) {
    slot_taken.store(false, std::memory_order_release);
    return locked.take_error();
  }
  return OperationGuard(*locked);
}

}  // namespace velmorrane::self_hosted
