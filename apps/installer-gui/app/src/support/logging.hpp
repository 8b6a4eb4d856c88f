// The installer's structured log: one file, appended to across runs, fed
// through a bounded queue by a background writer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/install_layout.hpp"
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
inline constexpr std::string_view TARGET_LOGGING = "velmorrane_installer_gui::logging";

// The environment variable whose filter replaces the default one.
inline constexpr const char* FILTER_ENV_VAR = "VELMORRANE_LOG";
// Present (any value, the empty one included): every line is copied to
// standard error, with colours.
inline constexpr const char* STDERR_ENV_VAR = "VELMORRANE_INSTALLER_LOG_STDERR";
inline constexpr std::string_view DEFAULT_FILTER = "info,velmorrane_installer_gui=debug";
inline constexpr std::size_t QUEUE_CAPACITY = 128000;
// A message or field value longer than this many bytes is written only this
// far, followed by a marker: one oversized value (a pasted address, a child's
// output) must not grow the log by megabytes on every call.
inline constexpr std::size_t MAX_LOGGED_TEXT_BYTES = 4096;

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

// Which events are written. A filter is a comma-separated list of directives:
//   level           the level for every target no other directive names
//   target          every event of that target and the modules below it
//   target=level    that target and its modules from `level` up
// Levels are trace, debug, info, warn, error and off, in any letter case. The
// directive with the longest target that is the event's target or a module
// path above it (a prefix ending on a "::" boundary) decides; without one,
// the bare level does, and without a bare level only errors pass.
class LogFilter {
 public:
  // Nothing for a text that is not a valid filter.
  static std::optional<LogFilter> parse(std::string_view text);
  static LogFilter default_filter();
  // The variable's filter when it is present and valid, else the default.
  static LogFilter from_environment();

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    int min_level;  // events at or above pass; above Error means off
  };
  int default_min_ = static_cast<int>(Level::Error);
  std::vector<Directive> directives_;
};

// One line without its line end: time stamp, level in five characters,
// target, ": ", message, then " name=value" per field; the message and each
// value escaped and cut as the log writes them. With `colours` the
// time stamp, level and target carry terminal colour codes.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, Fields fields, bool colours = false);

// UTC, RFC 3339 with microseconds and "Z".
std::string format_timestamp(std::chrono::system_clock::time_point time);

// Lines on their way to the file. Loggers never wait for the writer: when the
// queue holds `capacity` lines, a new line is dropped.
class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity) : capacity_(capacity) {}

  // False when the line was dropped.
  bool push(std::string line);
  // Waits for lines and takes all of them (writer side).
  std::vector<std::string> take_all();
  // Tells the writer that the lines it took are written.
  void mark_written(std::size_t count);
  // Waits until every line accepted so far has been written.
  void wait_until_written();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable written_;
  std::deque<std::string> lines_;
  std::size_t capacity_;
  std::size_t accepted_ = 0;
  std::size_t done_ = 0;
};

// The log file in use once the log is set up. Before that, where it would
// go: "installer.log" in the install root's "logs" folder when that exists or
// can be created (a link or anything else that is not a folder there counts
// as neither), else in "velmorrane-installer-logs" in the temporary folder.
std::filesystem::path installer_log_path();
std::filesystem::path installer_log_dir();

// Sets the log up once per process; later calls do nothing. When the install
// root's log cannot be used (its folder is a link, the file is a FIFO, ...)
// the log goes to the temporary folder, to a fresh private folder there when
// "velmorrane-installer-logs" is not this user's own folder, and one line on
// standard error says why. Fails when no log can be opened for appending.
Status init_installer_logging();

// Waits until every queued line is in the file. Called at exit.
void flush_installer_log();

// The body of the read_installer_log command: the log in use, at most its
// last MAX_LOG_READ_BYTES cut at a line start.
Result<std::string> read_installer_log();

}  // namespace velmorrane::installer::logging
