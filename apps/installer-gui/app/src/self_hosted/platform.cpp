/*
 * Answers the installer's questions about the machine: whether a loopback port is free, where a
 * program lives, and which folders besides PATH may hold it. find_executable goes through PATH
 * first and then through extra_executable_dirs, which joins fixed folders with those listed in the
 * paths files. System locations come from a SystemPaths value, so they can be moved below another
 * root, while PATH is still read from the environment.
 */
#include "self_hosted/platform.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

// Path components with the empty ones (from a trailing or doubled "/")
// left out.
std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p)
    if (!part.empty()) out.push_back(part.string());
  return out;
}

void push_lines_of(std::vector<std::filesystem::path>& dirs, const std::filesystem::path& file) {
  // A file of folder lines is small; anything else there is passed over.
  auto text = read_regular_file(file, MAX_PATHS_FILE_BYTES);
  if (!text) return;
  for (const auto& line : split_lines(*text)) push_unique_bin_dir(dirs, trim(line));
}

}  // namespace

SystemPaths SystemPaths::under(const std::filesystem::path& root) {
  const SystemPaths d;
  // The leading slash has to go, because joining an absolute path would replace the root: with
  // root /tmp/r, /etc/paths becomes /tmp/r/etc/paths.
  auto re = [&](const std::filesystem::path& p) { return root / p.relative_path(); };
  return SystemPaths{.hosts_file = re(d.hosts_file),
                     .etc_paths = re(d.etc_paths),
                     .etc_paths_d = re(d.etc_paths_d),
                     .homebrew_prefix = re(d.homebrew_prefix),
                     .usr_local = re(d.usr_local),
                     .ditto = re(d.ditto),
                     .osascript = re(d.osascript),
                     .open = re(d.open),
                     .launchctl = re(d.launchctl)};
}

// Finds out by trying to listen on 127.0.0.1. Any failure counts as taken, a missing permission or
// the lack of a socket included. The answer holds for that moment only, as the port is given up
// again before returning.
bool port_in_use(std::uint16_t port) {
  auto opened = base::open_socket(AF_INET, SOCK_STREAM, false);
  if (!opened) return true;
  const int fd = *opened;
  // Without SO_REUSEADDR, old connections still in TIME_WAIT could make a port without a listener
  // look taken.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool taken = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0;
  ::close(fd);
  return taken;
}

ProcessSpec program_call(const std::filesystem::path& program, std::vector<std::string> args) {
  ProcessSpec call;
  call.program = program.string();
  call.args = std::move(args);
  return call;
}

std::optional<std::vector<std::string>> path_entries() {
  auto path = env_var("PATH");
  // Nothing, as opposed to an empty list, means PATH is unset or not valid UTF-8.
  if (!path || !is_valid_utf8(*path)) return std::nullopt;
  std::vector<std::string> entries;
  size_t start = 0;
  while (true) {
    size_t end = path->find(':', start);
    // Empty entries are kept: "/a::/b" gives "/a", "" and "/b", and an empty PATH gives one empty
    // entry.
    entries.push_back(path->substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

std::optional<std::filesystem::path> find_executable(std::string_view name, const SystemPaths& paths) {
  if (auto entries = path_entries()) {
    for (const auto& entry : *entries) {
      std::filesystem::path dir(entry);
      // Skips relative and empty entries, so the result does not depend on the current folder.
      if (!dir.is_absolute()) continue;
      if (auto candidate = dir / name; is_file(candidate)) return candidate;
    }
  }
  for (const auto& dir : extra_executable_dirs(paths))
    if (auto candidate = dir / name; is_file(candidate)) return candidate;
  return std::nullopt;
}

std::vector<std::filesystem::path> extra_executable_dirs(const SystemPaths& paths) {
  std::vector<std::filesystem::path> dirs{paths.homebrew_prefix / "bin", paths.usr_local / "bin"};
  push_lines_of(dirs, paths.etc_paths);
  std::error_code ec;
  // A missing folder or a failed step ends the walk quietly, and the folders gathered so far stay
  // in the list.
  for (std::filesystem::directory_iterator it(paths.etc_paths_d, ec), end; !ec && it != end; it.increment(ec))
    push_lines_of(dirs, it->path());
  // The order sets the preference: version 16 before 17 before the unversioned folder, and all of
  // them under the Homebrew prefix before /usr/local.
  for (const auto& prefix : {paths.homebrew_prefix, paths.usr_local})
    for (const char* keg : {"postgresql@16", "postgresql@17", "postgresql"})
      dirs.push_back(prefix / "opt" / keg / "bin");
  return dirs;
}

void push_unique_bin_dir(std::vector<std::filesystem::path>& dirs, std::string_view dir) {
  if (dir.empty()) return;
  std::filesystem::path candidate(dir);
  // Compared by components, so "/usr/bin/" does not join a list that has "/usr/bin". Links and
  // ".." are not resolved, and the first spelling stays.
  auto wanted = components(candidate);
  for (const auto& listed : dirs)
    if (components(listed) == wanted) return;
  dirs.push_back(std::move(candidate));
}

}  // namespace velmorrane::self_hosted
