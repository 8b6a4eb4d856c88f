// Starting outside programs: always argv + envp through posix_spawn, never a
// shell. Output of both streams is read concurrently so neither pipe can fill
// up and stall the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmorrane/base/result.hpp"

namespace velmorrane {

struct ProcessSpec {
  // A path, or a bare name looked up in PATH.
  std::string program;
  std::vector<std::string> args;
  // Changes to the inherited environment: a value sets the variable, nullopt
  // removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::filesystem::path> cwd;
  // Written to the child's standard input, which is then closed. Without it
  // standard input is /dev/null.
  std::optional<std::string> stdin_data;
  // The child (and its process group) is killed when this runs out.
  std::optional<std::chrono::milliseconds> timeout;
  // The most of each captured stream that is kept; the rest is read and
  // dropped, so the child never stalls and memory stays bounded.
  std::optional<std::size_t> max_output_bytes = std::nullopt;
};

struct ProcessOutput {
  int exit_code = -1;   // -1 when ended by a signal
  int term_signal = 0;  // the signal that ended it, or 0
  bool timed_out = false;
  std::string stdout_text;
  std::string stderr_text;

  bool success() const { return exit_code == 0 && !timed_out; }
  // "exit status 3", "signal 9", "timed out": for messages.
  std::string status_text() const;
};

// Runs the program to its end and captures both streams. Fails only when the
// program could not be started, with the system's error text.
Result<ProcessOutput> run_process(const ProcessSpec& req);

// Runs the program with its streams going nowhere, waits for it.
Result<ProcessOutput> run_process_quiet(const ProcessSpec& req);

// Starts the program in a session of its own with standard streams on
// /dev/null and does not wait for it. A reaper thread collects its exit status
// so no zombie is left behind.
Result<pid_t> spawn_detached(const ProcessSpec& req);

// Ignores SIGPIPE for the process, so a child that closes its end of a pipe
// never kills us. Safe to call more than once.
void ignore_sigpipe();

// The environment variable's value when it is set (any value, the empty one
// included).
std::optional<std::string> env_var(const char* name);

}  // namespace velmorrane
