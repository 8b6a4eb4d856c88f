// Operating-system facts the engine shares: the install root, the fixed
// system paths (macOS defaults; tests point them into a sandbox), free ports
// and the program search.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/home.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

// Every fixed path of the host system that the engine reads, writes or runs.
struct SystemPaths {
  std::filesystem::path hosts_file = "/etc/hosts";
  std::filesystem::path etc_paths = "/etc/paths";
  std::filesystem::path etc_paths_d = "/etc/paths.d";
  std::filesystem::path homebrew_prefix = "/opt/homebrew";
  std::filesystem::path usr_local = "/usr/local";
  std::filesystem::path ditto = "/usr/bin/ditto";
  std::filesystem::path osascript = "/usr/bin/osascript";
  std::filesystem::path open = "/usr/bin/open";
  std::filesystem::path launchctl = "/bin/launchctl";

  // Every path above placed under `root` (for tests).
  static SystemPaths under(const std::filesystem::path& root);
};

// Whether 127.0.0.1:port is taken: a listener (address reuse on, as servers
// bind) cannot be bound there. Never fails.
bool port_in_use(std::uint16_t port);

// The first regular file (links followed) named `name` in an absolute PATH
// entry, then in `extra_executable_dirs`. Empty and relative PATH entries
// are skipped so that a program in the current folder is never picked up.
// The execute bit is not checked.
std::optional<std::filesystem::path> find_executable(std::string_view name, const SystemPaths& paths);

// The program folders of the package managers, /etc/paths and /etc/paths.d
// (in listing order), then always the six PostgreSQL keg folders. Read afresh
// on every call; unreadable files count as empty.
std::vector<std::filesystem::path> extra_executable_dirs(const SystemPaths& paths);

// Appends `dir` unless it is empty or a listed folder has the same path
// components (a trailing or doubled "/" makes no difference).
void push_unique_bin_dir(std::vector<std::filesystem::path>& dirs, std::string_view dir);

// A call of a found program with `args` and nothing else changed.
ProcessSpec program_call(const std::filesystem::path& program, std::vector<std::string> args);

// Whether PATH is set and valid UTF-8; its entries split at ":" if so.
std::optional<std::vector<std::string>> path_entries();

}  // namespace velmorrane::self_hosted
