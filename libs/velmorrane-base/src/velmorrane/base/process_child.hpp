// The pieces run_process is made of, for tests that need to reach between
// them (a failing poll, for one). Other code uses process.hpp.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include "velmorrane/base/fd.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::process_child {

using base::Fd;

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
