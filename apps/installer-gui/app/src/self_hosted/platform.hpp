// Operating-system facts the engine shares: the install root, the fixed
// system paths (macOS defaults; tests point them into a sandbox), free ports
// and the program search.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The process-wide system paths: the macOS defaults unless a test tool set
// others at start-up.
const SystemPaths& system_paths();
void set_system_paths(SystemPaths paths);

// HOME joined with ".velmorrane", or "HOME not set".
Result<std::filesystem::path> default_install_root();

// HOME as a path, or "HOME not set".
Result<std::filesystem::path> home_dir();

}  // namespace velmorrane::self_hosted
