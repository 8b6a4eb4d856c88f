#include "velmorrane/base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace velmorrane {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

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
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + req.program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return req.program;  // posix_spawn will fail with ENOENT
}

struct Spawned {
  pid_t pid = -1;
};

enum class Streams { Capture, Quiet, Detached };

Result<Spawned> start(const ProcessSpec& req, Streams mode, Fd& out_r, Fd& err_r, Fd& in_w) {
  ignore_sigpipe();
  std::vector<std::string> envp_strings = build_environment(req);
  std::string program = resolve_program(req, envp_strings);

  std::vector<std::string> argv_strings;
  argv_strings.push_back(req.program);
  argv_strings.insert(argv_strings.end(), req.args.begin(), req.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envp_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);

  Fd out_w, err_w, in_r;
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  };

  if (mode == Streams::Capture) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      cleanup();
      return fail(errno_text(errno));
    }
    out_r.fd = p[0];
    out_w.fd = p[1];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      cleanup();
      return fail(errno_text(errno));
    }
    err_r.fd = p[0];
    err_w.fd = p[1];
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (req.stdin_data && mode != Streams::Detached) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      cleanup();
      return fail(errno_text(errno));
    }
    in_r.fd = p[0];
    in_w.fd = p[1];
    posix_spawn_file_actions_adddup2(&actions, in_r.fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (req.cwd) posix_spawn_file_actions_addchdir_np(&actions, req.cwd->c_str());

  // The child gets default signal handling and an empty mask whatever we run with.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (mode == Streams::Detached) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    // A group of its own lets a time-out end the child's children as well.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  cleanup();
  if (rc != 0) return fail(errno_text(rc));
  return Spawned{pid};
}

void decode_status(int status, ProcessOutput& out) {
  if (WIFEXITED(status)) {
    out.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.exit_code = -1;
    out.term_signal = WTERMSIG(status);
  }
}

Result<ProcessOutput> run(const ProcessSpec& req, Streams mode) {
  Fd out_r, err_r, in_w;
  auto spawned = start(req, mode, out_r, err_r, in_w);
  if (!spawned) return spawned.take_error();
  const pid_t pid = spawned->pid;

  ProcessOutput out;
  const auto deadline = req.timeout ? std::chrono::steady_clock::now() + *req.timeout
                                     : std::chrono::steady_clock::time_point::max();
  std::string_view pending_in = req.stdin_data ? std::string_view(*req.stdin_data) : std::string_view();
  if (in_w.fd >= 0) {
    ::fcntl(in_w.fd, F_SETFL, O_NONBLOCK);
    if (pending_in.empty()) in_w.reset();
  }

  bool exited = false;
  int status = 0;
  char buf[65536];
  auto drain = [&](Fd& fd, std::string& into) {
    while (fd.fd >= 0) {
      ssize_t n = ::read(fd.fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) fd.reset();
      break;  // EAGAIN or error
    }
  };

  while (true) {
    if (!exited) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) exited = true;
    }
    if (exited) {
      // The child is gone; what is still buffered is read, but a grandchild
      // that kept our pipes open must not keep us waiting.
      if (out_r.fd >= 0) ::fcntl(out_r.fd, F_SETFL, O_NONBLOCK);
      if (err_r.fd >= 0) ::fcntl(err_r.fd, F_SETFL, O_NONBLOCK);
      drain(out_r, out.stdout_text);
      drain(err_r, out.stderr_text);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      out.timed_out = true;
      exited = true;
      continue;
    }
    std::vector<pollfd> fds;
    if (out_r.fd >= 0) fds.push_back({out_r.fd, POLLIN, 0});
    if (err_r.fd >= 0) fds.push_back({err_r.fd, POLLIN, 0});
    if (in_w.fd >= 0) fds.push_back({in_w.fd, POLLOUT, 0});
    if (fds.empty()) {
      // Nothing to read or write: wait for the child in small steps so the
      // time-out still applies.
      ::usleep(10000);
      continue;
    }
    int pr = ::poll(fds.data(), fds.size(), 50);
    if (pr < 0 && errno != EINTR) break;
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == out_r.fd) {
        ssize_t n = ::read(out_r.fd, buf, sizeof buf);
        if (n > 0) out.stdout_text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) out_r.reset();
      } else if (p.fd == err_r.fd) {
        ssize_t n = ::read(err_r.fd, buf, sizeof buf);
        if (n > 0) out.stderr_text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) err_r.reset();
      } else if (p.fd == in_w.fd) {
        ssize_t n = ::write(in_w.fd, pending_in.data(), pending_in.size());
        if (n > 0) pending_in.remove_prefix(static_cast<size_t>(n));
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending_in.empty()) in_w.reset();
      }
    }
  }
  decode_status(status, out);
  if (out.timed_out) {
    out.exit_code = -1;
  }
  return out;
}

}  // namespace

std::string ProcessOutput::status_text() const {
  if (timed_out) return "timed out";
  if (exit_code >= 0) return "exit status " + std::to_string(exit_code);
  return "signal " + std::to_string(term_signal);
}

Result<ProcessOutput> run_process(const ProcessSpec& req) { return run(req, Streams::Capture); }

Result<ProcessOutput> run_process_quiet(const ProcessSpec& req) { return run(req, Streams::Quiet); }

Result<pid_t> spawn_detached(const ProcessSpec& req) {
  Fd out_r, err_r, in_w;
  auto spawned = start(req, Streams::Detached, out_r, err_r, in_w);
  if (!spawned) return spawned.take_error();
  pid_t pid = spawned->pid;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace velmorrane
