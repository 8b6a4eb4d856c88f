// The pieces run_process is made of, for tests that need to reach between
// them (a failing poll, for one). Other code uses process.hpp.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include "velmorrane/base/process.hpp"

namespace velmorrane::process_child {

// An owned file descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

enum class Streams { Capture, Quiet, Detached };

// A started child: its pid and our ends of its pipes (those that exist for
// the chosen streams).
struct Child {
  pid_t pid = -1;
  Fd stdout_pipe;
  Fd stderr_pipe;
  Fd stdin_pipe;
};

// Starts the program; fails only when it cannot be started.
Result<Child> start(const ProcessSpec& req, Streams streams);

using PollFunction = int (*)(pollfd*, nfds_t, int);

// Feeds standard input, reads both output streams until the child has ended
// and reaps it. When waiting itself fails the child (and its group) is killed
// and reaped, and the failure is returned.
Result<ProcessOutput> pump(Child& child, const ProcessSpec& req, PollFunction poll_function = ::poll);

}  // namespace velmorrane::process_child
