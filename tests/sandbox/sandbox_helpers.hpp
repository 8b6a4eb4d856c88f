// Helpers for tests that run inside tests/sandbox/run-in-sandbox.sh: where
// the sandbox put things, running programs, waiting for services, plain HTTP
// and the processes still alive. See tests/sandbox/README.md.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::sandbox {

namespace fs = std::filesystem;

// The places the runner and the test's CMake registration provide.
struct Places {
  fs::path root;        // VELMORRANE_SANDBOX_ROOT: the sandbox folder
  fs::path home;        // HOME
  fs::path state;       // VELMORRANE_SANDBOX_STATE: stand-ins' records
  fs::path standins;    // VELMORRANE_SANDBOX_STANDINS: first on PATH
  fs::path pg_keg;      // VELMORRANE_SANDBOX_PG_KEG: the prepared keg
  fs::path source_dir;  // VELMORRANE_SANDBOX_SOURCE_DIR: the repository
  fs::path resources;   // VELMORRANE_SANDBOX_RESOURCES: the installer's resource folder
  fs::path bundled;     // VELMORRANE_SANDBOX_BUNDLED: resources/bundled
  fs::path core_cli;    // VELMORRANE_CORE_CLI: the headless installer driver
};

// Whether this process runs inside the sandbox.
bool inside_sandbox();

// The sandbox's places; aborts with a message outside the sandbox, so a
// sandbox test can never act on the real machine.
const Places& places();

// Runs argv[0] (a path, or a name looked up in PATH) to its end with both
// streams captured; `env` changes the inherited environment (nullopt removes
// a variable). A program that cannot start gives exit_code -1 and the reason
// in stderr_text.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
ProcessOutput run(const std::vector<std::string>& argv, std::optional<std::string> stdin_data = std::nullopt,
                  EnvChanges env = {});

// Calls `ready` every `interval` until it returns true (true) or `limit` has
// passed (false). A bound for waiting on services, not a speed check.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// Whether a TCP connection to 127.0.0.1:port opens.
bool tcp_port_open(std::uint16_t port);

// A listener of the test's own on 127.0.0.1:port, standing for another
// program that holds the port, for as long as the object lives. `held()`
// is false when the port could not be taken.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct HttpAnswer {
  int status = 0;  // 0 when there was no answer at all
  std::string body;
};
// GET http://127.0.0.1:port/path with short time-outs.
HttpAnswer http_get(std::uint16_t port, const std::string& path);

// Processes (not zombies) one of whose arguments equals `argument` exactly,
// such as a data folder or a configuration path unique to the test.
std::vector<pid_t> processes_with_argument(const std::string& argument);

// A per-user agent description, turned into a plist the launchctl stand-in
// reads (and the real one would).
struct AgentPlist {
  std::string label;
  std::vector<std::string> program_arguments;
  std::vector<std::pair<std::string, std::string>> environment;
  std::optional<fs::path> working_directory;
  std::optional<fs::path> stdout_path;
  std::optional<fs::path> stderr_path;
  bool run_at_load = true;
  bool keep_alive = true;
  std::optional<int> exit_timeout;  // seconds between SIGTERM and SIGKILL
};
std::string plist_text(const AgentPlist& agent);
// Writes HOME/Library/LaunchAgents/<label>.plist and returns its path.
fs::path write_agent_plist(const AgentPlist& agent);

// `brew install postgresql@16` and `brew link postgresql@16 --force` through
// the stand-in; returns the keg's bin folder under /opt/homebrew.
fs::path install_postgres_keg();

// Feeds {"cmd":..,"args":..} lines to velmorrane-core-cli (with
// --resources set to the sandbox's resource folder) and returns its reply
// lines parsed. Extra arguments go before the resources option.
std::vector<Json> run_core_cli(const std::vector<Json>& requests,
                               const std::vector<std::string>& extra_args = {});

// The permission bits of what is at `path` (links not followed); 0 when
// nothing is there.
mode_t permissions_of(const fs::path& path);

// Reads a whole file; empty when it cannot be read.
std::string read_text(const fs::path& path);
// Writes a whole file (parents created); aborts the test run on failure.
void write_text(const fs::path& path, const std::string& text);

}  // namespace velmorrane::sandbox
