/*
 * Runs outside programs in two steps: start() prepares environment, arguments, pipes and
 * attributes and spawns the child, then pump() feeds and drains the pipes until the child is
 * reaped. The two waiting calls, run_process and run_process_quiet, do both steps in turn;
 * spawn_detached uses start() alone and leaves the reaping to a thread. The Child passed between
 * the steps holds the pid and our pipe ends, and whoever takes one from start() has to see that
 * its pid is reaped.
 */
#include "velmorrane/base/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/process_child.hpp"

extern char** environ;

namespace velmorrane {
namespace process_child {

namespace {

// Starts from our own environment and applies the request's changes in their order, so a later
// change to a name wins. `order` keeps names in the order first seen; a removed name stays there
// and is passed over when the result is built.
std::vector<std::string> build_environment(const ProcessSpec& req) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (!vars.count(name)) order.push_back(name);
    vars[name] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : req.env) {
    if (value) {
      if (!vars.count(name)) order.push_back(name);
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& name : order) {
    auto it = vars.find(name);
    if (it != vars.end()) out.push_back(name + "=" + it->second);
  }
  return out;
}

// The PATH lookup uses the child's PATH when the request changes it.
std::string resolve_program(const ProcessSpec& req, const std::vector<std::string>& envp) {
  if (req.program.find('/') != std::string::npos) return req.program;
  std::string path;
  for (const auto& e : envp)
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  size_t start = 0;
  // `<=` lets an empty PATH end after one round: `start` goes from 0 to 1. With "/a:/b" the rounds
  // give "/a" and "/b", then `start` is 6 and past the end.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would depend on the working folder, so only absolute folders are
    // searched.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + req.program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return req.program;  // posix_spawn will fail with ENOENT
}

// Spawn attributes and file actions, released however start() ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // A copy would destroy the same actions and attributes twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Our end and the child's end of one pipe.
struct PipePair {
  Fd ours;
  Fd theirs;
};

// `child_reads` gives the direction: true for standard input, where we keep the write end, false
// for an output stream, where we keep the read end.
Result<PipePair> make_pipe(bool child_reads) {
  auto ends = base::open_cloexec_pipe();
  if (!ends) return ends.take_error();
  Fd read_end(ends->read_end);
  Fd write_end(ends->write_end);
  if (child_reads) return PipePair{.ours = std::move(write_end), .theirs = std::move(read_end)};
  return PipePair{.ours = std::move(read_end), .theirs = std::move(write_end)};
}

// The negative pid reaches the whole group, and so the child's own children; the second kill
// reaches the child itself even if it leads no group. The wait is repeated when a signal
// interrupts it, so `status` is filled in and no zombie stays.
void kill_and_reap(pid_t pid, int& status) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

enum class ReadResult { Data, Closed, Empty };

// One read of a stream into `into`, which keeps at most `keep` bytes; a
// stream that ends or fails is closed.
ReadResult read_some(Fd& fd, std::string& into, size_t keep) {
  char buf[65536];
  ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n > 0) {
    // With `keep` 100 and 90 bytes held, a read of 50 appends 10 and drops 40. It still counts as
    // Data, so the caller goes on emptying the pipe.
    const size_t room = keep > into.size() ? keep - into.size() : 0;
    into.append(buf, std::min(room, static_cast<size_t>(n)));
    return ReadResult::Data;
  }
  // An interrupted read counts as Data so that a draining loop tries again instead of stopping.
  if (n < 0 && errno == EINTR) return ReadResult::Data;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Empty;
  fd.reset();
  return ReadResult::Closed;
}

void set_nonblocking(const Fd& fd) {
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// Exit status 3 gives exit_code 3; an end by signal 9 gives exit_code -1 and term_signal 9.
// status_text relies on a negative code to tell the two apart.
void decode_status(int status, ProcessOutput& out) {
  if (WIFEXITED(status)) {
    out.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.exit_code = -1;
    out.term_signal = WTERMSIG(status);
  }
}

}  // namespace

Result<Child> start(const ProcessSpec& req, Streams streams) {
  // Comes before any pipe is written to: a child that has closed its input then makes write() fail
  // in pump() instead of ending this process.
  ignore_sigpipe();
  std::vector<std::string> envp_strings = build_environment(req);
  std::string program = resolve_program(req, envp_strings);

  std::vector<std::string> argv_strings;
  // argv[0] is the name as the request gave it, not the path the lookup found.
  argv_strings.push_back(req.program);
  argv_strings.insert(argv_strings.end(), req.args.begin(), req.args.end());
  // These pointers lead into the strings above, which must neither grow nor go away before
  // posix_spawn has returned.
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envp_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  Child child;
  // The child's ends stay open until the spawn has duplicated them.
  std::vector<Fd> child_ends;
  auto connect = [&](int target, bool child_reads, Fd& ours) -> Status {
    auto pipe = make_pipe(child_reads);
    if (!pipe) return pipe.take_error();
    // The copy that dup2 makes in the child has no close-on-exec flag, so it stays open in the new
    // program.
    posix_spawn_file_actions_adddup2(&setup.actions, pipe->theirs.get(), target);
    ours = std::move(pipe->ours);
    child_ends.push_back(std::move(pipe->theirs));
    return {};
  };

  if (streams == Streams::Capture) {
    if (auto s = connect(1, false, child.stdout_pipe); !s) return s.take_error();
    if (auto s = connect(2, false, child.stderr_pipe); !s) return s.take_error();
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // A detached child has nobody to feed it, so its stdin_data is not used.
  if (req.stdin_data && streams != Streams::Detached) {
    if (auto s = connect(0, true, child.stdin_pipe); !s) return s.take_error();
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (req.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, req.cwd->c_str());

  // The child gets default signal handling and an empty mask whatever we run with.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // An ignored signal stays ignored across exec; without this the child would inherit our ignored
  // SIGPIPE.
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (streams == Streams::Detached) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    // A group of its own lets a time-out end the child's children as well.
    flags |= POSIX_SPAWN_SETPGROUP;
    // Zero makes the child's own pid the group id, which the kill of -pid in kill_and_reap depends
    // on.
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, static_cast<short>(flags));

  int rc = ::posix_spawn(&child.pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail(os_error_text(rc));
  // Returning also closes the child's pipe ends on our side. If we kept a write end, our own read
  // end would never reach the end of the stream.
  return child;
}

// Each round looks for the child's end, then the deadline, then polls for at most 50 ms, so a
// silent child cannot hide either of them for long.
Result<ProcessOutput> pump(Child& child, const ProcessSpec& req, PollFunction poll_function) {
  ProcessOutput out;
  const auto deadline = req.timeout ? std::chrono::steady_clock::now() + *req.timeout
                                    : std::chrono::steady_clock::time_point::max();
  std::string_view pending_in = req.stdin_data ? std::string_view(*req.stdin_data) : std::string_view();
  if (child.stdin_pipe.open()) {
    // A blocking write of a large input could hang while the child itself waits for us to read its
    // output.
    set_nonblocking(child.stdin_pipe);
    if (pending_in.empty()) child.stdin_pipe.reset();
  }
  struct Output {
    Fd& fd;
    std::string& text;
  };
  std::array<Output, 2> outputs{{{child.stdout_pipe, out.stdout_text}, {child.stderr_pipe, out.stderr_text}}};
  const size_t keep = req.max_output_bytes.value_or(std::numeric_limits<size_t>::max());

  int status = 0;
  while (true) {
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) break;
    if (r < 0 && errno != EINTR) {
      // Saved first, since the calls in kill_and_reap may change errno.
      const int err = errno;
      kill_and_reap(child.pid, status);
      return fail("waiting for the program failed: " + os_error_text(err));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap(child.pid, status);
      // Leaves the loop rather than the function, so output written before the time-out is still
      // returned.
      out.timed_out = true;
      break;
    }
    std::vector<pollfd> fds;
    for (const auto& o : outputs)
      if (o.fd.open()) fds.push_back({.fd = o.fd.get(), .events = POLLIN, .revents = 0});
    if (child.stdin_pipe.open())
      fds.push_back({.fd = child.stdin_pipe.get(), .events = POLLOUT, .revents = 0});
    if (fds.empty()) {
      // Nothing to read or write: wait for the child in small steps so the
      // time-out still applies.
      ::usleep(10000);
      continue;
    }
    if (poll_function(fds.data(), static_cast<nfds_t>(fds.size()), 50) < 0) {
      if (errno == EINTR) continue;
      // The child may still run: it must neither outlive this call nor be
      // reported as a success.
      const int err = errno;
      kill_and_reap(child.pid, status);
      return fail("waiting for the program's output failed: " + os_error_text(err));
    }
    for (const auto& p : fds) {
      // Any event counts, a hang-up or an error too: the read or write below then meets the end or
      // the failure and closes the stream.
      if (!p.revents) continue;
      if (p.fd == child.stdin_pipe.get()) {
        ssize_t n = ::write(p.fd, pending_in.data(), pending_in.size());
        if (n > 0) pending_in.remove_prefix(static_cast<size_t>(n));
        // A partial write leaves the rest for a later round. Once all is written, or the child no
        // longer reads, the pipe is closed; a child that ignores its input is no failure.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending_in.empty()) child.stdin_pipe.reset();
        continue;
      }
      for (auto& o : outputs)
        if (o.fd.open() && o.fd.get() == p.fd) read_some(o.fd, o.text, keep);
    }
  }
  // The child is gone; what is still buffered is read, but a grandchild that
  // kept our pipes open must not keep us waiting.
  for (auto& o : outputs) {
    if (!o.fd.open()) continue;
    // In the loop poll had reported the stream ready before each read; here nothing has, so a
    // blocking read could hang.
    set_nonblocking(o.fd);
    while (o.fd.open() && read_some(o.fd, o.text, keep) == ReadResult::Data) {
    }
    o.fd.reset();
  }
  child.stdin_pipe.reset();
  decode_status(status, out);
  // The child may have exited by itself just before the kill; a time-out never carries that code,
  // not even 0.
  if (out.timed_out) out.exit_code = -1;
  return out;
}

}  // namespace process_child

namespace {

Result<ProcessOutput> run(const ProcessSpec& req, process_child::Streams streams) {
  auto child = process_child::start(req, streams);
  if (!child) return child.take_error();
  return process_child::pump(*child, req);
}

}  // namespace

std::string ProcessOutput::status_text() const {
  if (timed_out) return "timed out";
  if (exit_code >= 0) return "exit status " + std::to_string(exit_code);
  return "signal " + std::to_string(term_signal);
}

Result<ProcessOutput> run_process(const ProcessSpec& req) {
  return run(req, process_child::Streams::Capture);
}

Result<ProcessOutput> run_process_quiet(const ProcessSpec& req) {
  return run(req, process_child::Streams::Quiet);
}

Result<pid_t> spawn_detached(const ProcessSpec& req) {
  auto child = process_child::start(req, process_child::Streams::Detached);
  if (!child) return child.take_error();
  pid_t pid = child->pid;
  // The pid is copied because the thread outlives this call; it waits for as long as the program
  // runs.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // The number stands for the program only until the thread has reaped it; after that the system
  // may reuse it.
  return pid;
}

void ignore_sigpipe() {
  static std::once_flag once;
  // Done once, so a handler set later is not replaced by the next start().
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer from getenv.
  return std::string(v);
}

}  // namespace velmorrane
