/*
 * Gives the sandboxed tests their paths, a way to run programs, and probes for ports, HTTP
 * answers, processes and files. The paths come from environment variables read once, on the first
 * call of places(), which also refuses to go on outside the sandbox; the plist writer and the core
 * CLI runner build on them. A broken setup ends the whole process through abort_with, while
 * outcomes a test may want to judge, such as a failing program or a closed port, come back as
 * values.
 */
#include "sandbox_helpers.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

namespace velmorrane::sandbox {

namespace {

// Ending the process, instead of recording a test failure, also works inside functions that must
// return a value and keeps later tests from running on a broken setup.
[[noreturn]] void abort_with(const std::string& message) {
  std::fprintf(stderr, "sandbox: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// An empty variable counts as unset. Optional ones then give an empty path, which callers test
// with empty().
fs::path env_path(const char* name, bool required) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    if (required)
      abort_with(std::string(name) + " is not set; run this test through tests/sandbox/run-in-sandbox.sh");
    return {};
  }
  return value;
}

// Escaping keeps a path or argument with '&' or '<' from breaking the XML.
std::string string_element(const std::string& text) {
  return "<string>" + escape_markup_text(text) + "</string>";
}

}  // namespace

// The flag alone is not enough: root is refused even when it is set, since permission checks mean
// little for root.
bool inside_sandbox() {
  const char* flag = std::getenv("VELMORRANE_SANDBOX");
  return flag != nullptr && std::string(flag) == "1" && ::geteuid() != 0;
}

const Places& places() {
  // The static is filled once, so changes to the environment after the first call have no effect
  // on these paths.
  static const Places p = [] {
    if (!inside_sandbox())
      abort_with("not inside the sandbox; run this test through tests/sandbox/run-in-sandbox.sh");
    Places out;
    out.root = env_path("VELMORRANE_SANDBOX_ROOT", true);
    out.home = env_path("HOME", true);
    out.state = env_path("VELMORRANE_SANDBOX_STATE", true);
    out.standins = env_path("VELMORRANE_SANDBOX_STANDINS", true);
    out.pg_keg = env_path("VELMORRANE_SANDBOX_PG_KEG", true);
    out.source_dir = env_path("VELMORRANE_SANDBOX_SOURCE_DIR", true);
    // These last three may be empty, so code that needs one checks it first, as run_core_cli does
    // with core_cli.
    out.resources = env_path("VELMORRANE_SANDBOX_RESOURCES", false);
    out.bundled = env_path("VELMORRANE_SANDBOX_BUNDLED", false);
    out.core_cli = env_path("VELMORRANE_CORE_CLI", false);
    return out;
  }();
  return p;
}

ProcessOutput run(const std::vector<std::string>& argv, std::optional<std::string> stdin_data,
                  EnvChanges env) {
  ProcessSpec call;
  call.env = std::move(env);
  call.program = argv.at(0);
  call.args.assign(argv.begin() + 1, argv.end());
  call.stdin_data = std::move(stdin_data);
  call.timeout = std::chrono::minutes(2);
  auto result = run_process(call);
  if (!result) {
    // A program that cannot be started is reported through stderr_text, the field tests already
    // print on failure.
    ProcessOutput failed;
    failed.stderr_text = "cannot start " + argv.at(0) + ": " + result.error();
    return failed;
  }
  return std::move(result).value();
}

// The condition is tried before the clock is read, so it runs at least once even with a zero
// limit, and once more after the last sleep. With a limit of 100 ms and an interval of 40 ms,
// quick checks fall near 0, 40, 80 and 120 ms, and only the last one gives up. A slow condition
// adds its own time, as it is not interrupted.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

// Only the IPv4 loopback address is tried, so a listener on IPv6 alone counts as closed, as does a
// failure to create the socket.
bool tcp_port_open(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return open;
}

// Occupies a port for the object's lifetime. fd_ is set only once both bind and listen have
// succeeded, so after a failure the destructor has nothing to close. Connections are never
// accepted, yet the kernel completes them, so tcp_port_open reports the port as open.
PortHolder::PortHolder(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

PortHolder::~PortHolder() {
  if (fd_ >= 0) ::close(fd_);
}

HttpAnswer http_get(std::uint16_t port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(2));
  client.set_read_timeout(std::chrono::seconds(10));
  auto answer = client.Get(path);
  // No answer gives an empty HttpAnswer, while error statuses such as 503 are returned as they
  // are, so callers can tell the two apart.
  if (!answer) return {};
  return {answer->status, answer->body};
}

// Compares whole arguments, which /proc separates with NUL bytes. For "sleep\0" followed by
// "3601\0", the first piece ends at 5, the next starts at 6 and ends at 10, and "3601" matches. A
// longer argument that merely contains the text does not.
std::vector<pid_t> processes_with_argument(const std::string& argument) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    // Only the all-digit entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A zombie has an empty command line, so it never matches.
    std::string cmdline = read_text(entry.path() / "cmdline");
    std::size_t start = 0;
    while (start < cmdline.size()) {
      std::size_t end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      if (cmdline.compare(start, end - start, argument) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        // Stopping at the first match lists a process once even if it repeats the argument.
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

// Optional keys are left out when unset, but RunAtLoad and KeepAlive are always written, so false
// is stated outright and not left to a default.
std::string plist_text(const AgentPlist& agent) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>\n";
  out << "  <key>Label</key>" << string_element(agent.label) << "\n";
  if (!agent.environment.empty()) {
    out << "  <key>EnvironmentVariables</key><dict>";
    for (const auto& [name, value] : agent.environment)
      out << "<key>" << escape_markup_text(name) << "</key>" << string_element(value);
    out << "</dict>\n";
  }
  out << "  <key>ProgramArguments</key><array>";
  for (const auto& arg : agent.program_arguments) out << string_element(arg);
  out << "</array>\n";
  if (agent.working_directory)
    out << "  <key>WorkingDirectory</key>" << string_element(*agent.working_directory) << "\n";
  if (agent.stdout_path) out << "  <key>StandardOutPath</key>" << string_element(*agent.stdout_path) << "\n";
  if (agent.stderr_path)
    out << "  <key>StandardErrorPath</key>" << string_element(*agent.stderr_path) << "\n";
  out << "  <key>RunAtLoad</key><" << (agent.run_at_load ? "true" : "false") << "/>\n";
  out << "  <key>KeepAlive</key><" << (agent.keep_alive ? "true" : "false") << "/>\n";
  if (agent.exit_timeout) out << "  <key>ExitTimeOut</key><integer>" << *agent.exit_timeout << "</integer>\n";
  out << "</dict></plist>";
  return out.str();
}

// The file is named after the label, so writing a second agent with the same label replaces the
// first one's plist.
fs::path write_agent_plist(const AgentPlist& agent) {
  fs::path path = places().home / "Library/LaunchAgents" / (agent.label + ".plist");
  write_text(path, plist_text(agent));
  return path;
}

fs::path install_postgres_keg() {
  for (const auto& command : {std::vector<std::string>{"brew", "install", "postgresql@16"},
                              std::vector<std::string>{"brew", "link", "postgresql@16", "--force"}}) {
    auto out = run(command);
    if (!out.success()) abort_with("brew stand-in failed: " + out.stderr_text);
  }
  return "/opt/homebrew/opt/postgresql@16/bin";
}

// All requests go to one process, one per line, which is why they must be in compact form without
// line breaks. Blank output lines are skipped and the number of replies is not compared with the
// requests, so callers check the size before indexing.
std::vector<Json> run_core_cli(const std::vector<Json>& requests,
                               const std::vector<std::string>& extra_args) {
  const Places& p = places();
  if (p.core_cli.empty()) abort_with("VELMORRANE_CORE_CLI is not set");
  std::vector<std::string> argv{p.core_cli.string()};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  if (!p.resources.empty()) {
    argv.push_back("--resources");
    argv.push_back(p.resources.string());
  }
  std::string input;
  for (const auto& request : requests) input += to_compact_json(request) + "\n";
  auto out = run(argv, input);
  std::vector<Json> replies;
  std::istringstream lines(out.stdout_text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    auto parsed = parse_json(line);
    if (!parsed) abort_with("velmorrane-core-cli printed a line that is not JSON: " + parsed.error());
    replies.push_back(std::move(parsed).value());
  }
  return replies;
}

// lstat describes a link itself, not its target. The mask drops the file type and keeps the
// special bits, so 0100644 becomes 0644. A missing path gives 0, the same as a file with no
// permissions.
mode_t permissions_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A file that cannot be opened reads as empty, which lets polling callers start before the file
// exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::error_code ec;
  // An error here is not examined because opening the file then fails and the check at the end
  // reports it.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing first flushes the buffer, so the check below also catches a write that fails only at
  // that point.
  out.close();
  if (!out) abort_with("cannot write " + path.string());
}

}  // namespace velmorrane::sandbox
