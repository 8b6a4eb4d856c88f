// The installer's structured log: one file, appended to across runs, fed
// through a bounded queue by a background writer.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "velmorrane/base/result.hpp"

namespace velmorrane::installer::logging {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

struct Field {
  std::string name;
  std::string value;
};

using Fields = std::initializer_list<Field>;

// Targets of our own modules.
inline constexpr std::string_view TARGET_ROOT = "velmorrane_installer_gui";
inline constexpr std::string_view TARGET_SELF_HOSTED = "velmorrane_installer_gui::self_hosted";

void event(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  event(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  event(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  event(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  event(Level::Error, target, message, fields);
}

// The log folder: the install root's "logs" folder when it exists or can be
// created, else "velmorrane-installer-logs" in the temporary folder.
std::filesystem::path installer_log_dir();
std::filesystem::path installer_log_path();

// Sets the log up once per process; later calls do nothing. Fails when the
// log file cannot be opened for appending.
Status init_installer_logging();

// Waits until every queued line is in the file. Called at exit.
void flush_installer_log();

// The body of the read_installer_log command.
Result<std::string> read_installer_log();

}  // namespace velmorrane::installer::logging
