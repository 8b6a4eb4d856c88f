// Placeholder writer until the queued logger lands: lines go straight to the
// file.
#include "logging.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::installer::logging {
namespace {
std::mutex mutex;
// Guarded by the mutex. Null until initialisation succeeds, then open for the rest of the process.
std::FILE* file = nullptr;
}  // namespace

std::filesystem::path installer_log_dir() {
  auto root = self_hosted::default_install_root();
  if (root) {
    // With an error code a folder that cannot be created does not throw; it leads to the temporary
    // folder below.
    std::error_code ec;
    auto dir = *root / "logs";
    std::filesystem::create_directories(dir, ec);
    if (!ec) return dir;
  }
  return std::filesystem::temp_directory_path() / "velmorrane-installer-logs";
}

std::filesystem::path installer_log_path() { return installer_log_dir() / "installer.log"; }

Status init_installer_logging() {
  std::lock_guard lock(mutex);
  if (file) return {};
  auto dir = installer_log_dir();
  std::error_code ec;
  // The temporary fallback is returned without being created, so it is made here. An error is left
  // for the open to report.
  std::filesystem::create_directories(dir, ec);
  file = std::fopen((dir / "installer.log").c_str(), "a");
  if (!file) return fail("failed to initialise the log file: " + os_error_text(errno));
  return {};
}

// The level is not written or filtered on. A line sent before initialisation is dropped. Fields
// follow the message in order: target "t", message "moved" and fields from=a, to=b give "t: moved
// from=a to=b".
void event(Level, std::string_view target, std::string_view message, Fields fields) {
  std::lock_guard lock(mutex);
  if (!file) return;
  std::string line = std::string(target) + ": " + std::string(message);
  for (const auto& f : fields) line += " " + f.name + "=" + f.value;
  std::fprintf(file, "%s\n", line.c_str());
  std::fflush(file);
}

// Nothing is queued: event flushes each line before it releases the lock.
void flush_installer_log() {}

Result<std::string> read_installer_log() {
  auto path = installer_log_path();
  auto text = read_file(path);
  if (!text) return fail("Failed to read log file at " + path.string() + ": " + text.error());
  return *text;
}

}  // namespace velmorrane::installer::logging
