#include "support/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "support/home.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/fd.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer::logging {
namespace {

constexpr int LEVEL_OFF = static_cast<int>(Level::Error) + 1;

// The threshold a level word stands for, or nothing for another word.
std::optional<int> level_word(std::string_view word) {
  static constexpr std::pair<std::string_view, int> words[] = {
      {"trace", static_cast<int>(Level::Trace)}, {"debug", static_cast<int>(Level::Debug)},
      {"info", static_cast<int>(Level::Info)},   {"warn", static_cast<int>(Level::Warn)},
      {"error", static_cast<int>(Level::Error)}, {"off", LEVEL_OFF},
  };
  std::string lower = ascii_lower(word);
  for (const auto& [w, threshold] : words)
    if (lower == w) return threshold;
  return std::nullopt;
}

// A module path: identifiers joined by "::".
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t sep = target.find("::", start);
    std::string_view part = target.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty()) return false;
    for (char c : part) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return false;
    }
    if (sep == std::string_view::npos) return true;
    start = sep + 2;
  }
}

// `prefix` names `target` itself or a module path above it.
bool covers(std::string_view prefix, std::string_view target) {
  if (!starts_with(target, prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

std::string_view level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  return "ERROR";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

constexpr std::string_view DIM = "\x1b[2m";
constexpr std::string_view RESET = "\x1b[0m";

// Outside text in a line (a URL, a child's error output) must not start a
// line of its own or steer a terminal: control characters, line separators
// and the backslash are written as escapes, ill-formed UTF-8 as U+FFFD.
// Beyond MAX_LOGGED_TEXT_BYTES the text is cut, and a marker says how much
// went.
void append_escaped(std::string& line, std::string_view raw) {
  std::string text = to_valid_utf8(raw);
  std::string cut_marker;
  if (text.size() > MAX_LOGGED_TEXT_BYTES) {
    // Back to the start of a character, so the kept part stays well-formed.
    size_t keep = MAX_LOGGED_TEXT_BYTES;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0u) == 0x80u) --keep;
    cut_marker = "[... " + std::to_string(text.size() - keep) + " more bytes cut]";
    text.resize(keep);
  }
  static constexpr char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size(); ++i) {
    // The text is well-formed: the lead byte gives the sequence's length.
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    std::uint32_t code = extra == 0 ? byte : byte & (0x3Fu >> extra);
    for (size_t k = 1; k <= extra; ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    const bool control =
        code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029;
    if (code == '\\') {
      line += "\\\\";
    } else if (code == '\n') {
      line += "\\n";
    } else if (code == '\r') {
      line += "\\r";
    } else if (code == '\t') {
      line += "\\t";
    } else if (control) {
      line += "\\u{";
      bool leading = true;
      for (int shift = 12; shift >= 0; shift -= 4) {
        const auto digit = (code >> shift) & 0xFu;
        if (leading && digit == 0 && shift > 0) continue;
        leading = false;
        line += hex[digit];
      }
      line += '}';
    } else {
      line.append(text, i, extra + 1);
    }
    i += extra;
  }
  line += cut_marker;
}

// The process-wide log. Never destroyed: threads may log until the very end,
// and the writer must still be there to drain the queue at exit.
struct Logger {
  LogFilter filter;
  bool copy_to_stderr = false;
  int fd = -1;
  // The file the lines go to, which the page reads and the installation
  // report names.
  std::filesystem::path path;
  LineQueue queue{QUEUE_CAPACITY};
  std::mutex stderr_mutex;
};

std::mutex init_mutex;
std::atomic<Logger*> installed{nullptr};

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a failing log file
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void writer_loop(Logger* logger) {
  while (true) {
    auto lines = logger->queue.take_all();
    std::string batch;
    for (const auto& line : lines) {
      batch += line;
      batch += '\n';
    }
    write_all(logger->fd, batch);
    logger->queue.mark_written(lines.size());
  }
}

void drain_at_exit() { flush_installer_log(); }

}  // namespace

// ---- filter ----

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  bool any = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view raw = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    std::string directive = trim(raw);
    if (directive.empty()) continue;
    any = true;
    size_t eq = directive.find('=');
    if (eq == std::string::npos) {
      if (auto threshold = level_word(directive)) {
        filter.default_min_ = *threshold;
      } else if (valid_target(directive)) {
        filter.directives_.push_back({directive, static_cast<int>(Level::Trace)});
      } else {
        return std::nullopt;
      }
      continue;
    }
    std::string target = trim(std::string_view(directive).substr(0, eq));
    auto threshold = level_word(trim(std::string_view(directive).substr(eq + 1)));
    if (!threshold || !valid_target(target)) return std::nullopt;
    filter.directives_.push_back({target, *threshold});
  }
  if (!any) return std::nullopt;
  return filter;
}

LogFilter LogFilter::default_filter() { return *parse(DEFAULT_FILTER); }

LogFilter LogFilter::from_environment() {
  if (auto text = env_var(FILTER_ENV_VAR))
    if (auto filter = parse(*text)) return *filter;
  return default_filter();
}

bool LogFilter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // ">=" lets a later directive for the same target win.
    if (covers(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
  }
  int threshold = best ? best->min_level : default_min_;
  return static_cast<int>(level) >= threshold;
}

// ---- formatting ----

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto secs = micros / 1000000;
  auto frac = micros % 1000000;
  if (frac < 0) {
    frac += 1000000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
  return buf;
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, Fields fields, bool colours) {
  std::string line;
  auto styled = [&](std::string_view style, std::string_view text) {
    if (colours) line += style;
    line += text;
    if (colours) line += RESET;
  };
  styled(DIM, format_timestamp(time));
  line += ' ';
  styled(level_colour(level), level_text(level));
  line += ' ';
  styled(DIM, target);
  line += ": ";
  append_escaped(line, message);
  for (const auto& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    append_escaped(line, f.value);
  }
  return line;
}

// ---- queue ----

bool LineQueue::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= capacity_) return false;
    lines_.push_back(std::move(line));
    ++accepted_;
  }
  ready_.notify_one();
  return true;
}

std::vector<std::string> LineQueue::take_all() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !lines_.empty(); });
  std::vector<std::string> out(std::make_move_iterator(lines_.begin()),
                               std::make_move_iterator(lines_.end()));
  lines_.clear();
  return out;
}

void LineQueue::mark_written(std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    done_ += count;
  }
  written_.notify_all();
}

void LineQueue::wait_until_written() {
  std::unique_lock lock(mutex_);
  const std::size_t target = accepted_;
  written_.wait(lock, [&] { return done_ >= target; });
}

// ---- the process-wide log ----

void event(Level level, std::string_view target, std::string_view message, Fields fields) {
  Logger* logger = installed.load(std::memory_order_acquire);
  if (!logger || !logger->filter.enabled(level, target)) return;
  auto now = std::chrono::system_clock::now();
  if (logger->copy_to_stderr) {
    std::string coloured = format_line(now, level, target, message, fields, true);
    coloured += '\n';
    std::lock_guard lock(logger->stderr_mutex);
    write_all(STDERR_FILENO, coloured);
  }
  logger->queue.push(format_line(now, level, target, message, fields));
}

namespace {

constexpr std::string_view LOG_FILE_NAME = "installer.log";

constexpr std::string_view SHARED_LOG_FOLDER_NAME = "velmorrane-installer-logs";

std::filesystem::path temporary_folder() {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp;
}

std::filesystem::path shared_log_folder() { return temporary_folder() / SHARED_LOG_FOLDER_NAME; }

// The install root's "logs" folder, opened. The folder holds the services'
// logs too: only this user reads any of it. The user's link there is
// followed into a folder that only the user or root may change; a folder
// that was there keeps its mode.
Result<base::Fd> open_install_root_logs(std::filesystem::path& dir) {
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  dir = *root / "logs";
  return open_own_folder(*root, "logs", MissingFolder::Create, mode_t{0700});
}

std::filesystem::path choose_log_folder() {
  std::filesystem::path dir;
  if (open_install_root_logs(dir)) return dir;
  return shared_log_folder();
}

Error log_open_failure(const std::string& reason) {
  return fail("failed to initialise the log file: " + reason);
}

struct OpenedLog {
  base::Fd fd;
  std::filesystem::path path;
};

// The log in a folder of the temporary folder, entered without following
// links: a folder only this user owns and may write in, holding a file of
// this user that has no other name; a name another user planted (a link, a
// hard link to another of the user's files, their own folder or file, a
// FIFO) is refused rather than written through.
Result<OpenedLog> open_log_in_private_folder(const std::filesystem::path& dir) {
  base::Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.open()) return fail(dir.string() + ": " + os_error_text(errno));
  struct stat info {};
  const bool ours = ::fstat(dir_fd.get(), &info) == 0 && info.st_uid == ::geteuid();
  // What others could have put in a folder they may write in stays there
  // after a chmod: such a folder is not used at all.
  if (ours && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return fail("other accounts may write in " + dir.string());
  // A folder of ours that an older run left readable by others is closed again.
  if (!ours || ((info.st_mode & 077) != 0 && ::fchmod(dir_fd.get(), 0700) != 0))
    return fail(dir.string() + " is not a folder that only this user can use");
  const auto path = dir / LOG_FILE_NAME;
  auto fd = open_private_append(dir_fd.get(), LOG_FILE_NAME, HardLinks::Refused);
  if (!fd) return fail(path.string() + ": " + fd.error());
  if (::fstat(fd->get(), &info) != 0 || info.st_uid != ::geteuid())
    return fail(path.string() + " is not a file of this user");
  return OpenedLog{std::move(*fd), path};
}

Result<OpenedLog> open_shared_log() {
  const auto dir = shared_log_folder();
  // Whatever is there already is judged when it is opened.
  if (auto made = make_folder_at(AT_FDCWD, dir, 0700); !made) return fail(dir.string() + ": " + made.error());
  return open_log_in_private_folder(dir);
}

// When the shared folder is taken (another account's, one others may write
// in, a file, a link), a folder of this run's own: mkdtemp makes it 0700 under a name nobody could
// have taken in advance.
Result<OpenedLog> open_fresh_log() {
  std::string dir = (temporary_folder() / (std::string(SHARED_LOG_FOLDER_NAME) + "-XXXXXX")).string();
  if (::mkdtemp(dir.data()) == nullptr) return fail(dir + ": " + os_error_text(errno));
  return open_log_in_private_folder(dir);
}

// The install root's log when it can be used, else the one in the temporary
// folder, else one in a fresh folder there. Why the first could not be used
// goes to standard error: the log itself is somewhere else then, and a FIFO or
// a link there must neither hold up start-up nor pass unnoticed.
Result<OpenedLog> open_installer_log() {
  std::filesystem::path dir;
  std::string passed_over;
  auto logs = open_install_root_logs(dir);
  if (logs) {
    auto fd = open_private_append(logs->get(), LOG_FILE_NAME);
    if (fd) return OpenedLog{std::move(*fd), dir / LOG_FILE_NAME};
    logs = fail(std::string(LOG_FILE_NAME) + ": " + fd.error());
  }
  // Without a home folder there is no install root: that is no fault.
  if (!dir.empty()) passed_over = dir.string() + " (" + logs.error() + ")";
  auto opened = open_shared_log();
  if (!opened) {
    passed_over +=
        (passed_over.empty() ? "" : " nor in ") + shared_log_folder().string() + " (" + opened.error() + ")";
    auto fresh = open_fresh_log();
    if (!fresh) return log_open_failure(opened.error() + "; " + fresh.error());
    opened = std::move(fresh);
  }
  if (!passed_over.empty()) {
    const std::string note = "Velmorrane Installer: not keeping the log in " + passed_over + "; it goes to " +
                             opened->path.string() + ".\n";
    write_all(STDERR_FILENO, note);
  }
  return opened;
}

}  // namespace

std::filesystem::path installer_log_path() {
  if (Logger* logger = installed.load(std::memory_order_acquire)) return logger->path;
  return choose_log_folder() / LOG_FILE_NAME;
}

std::filesystem::path installer_log_dir() { return installer_log_path().parent_path(); }

Status init_installer_logging() {
  std::lock_guard lock(init_mutex);
  if (installed.load()) return {};
  auto log = open_installer_log();
  if (!log) return log.take_error();

  auto* logger = new Logger;
  logger->fd = log->fd.release();
  logger->path = log->path;
  logger->filter = LogFilter::from_environment();
  logger->copy_to_stderr = env_var(STDERR_ENV_VAR).has_value();
  std::thread(writer_loop, logger).detach();
  installed.store(logger, std::memory_order_release);
  std::atexit(drain_at_exit);
  std::at_quick_exit(drain_at_exit);

  info(TARGET_LOGGING, "Velmorrane Installer logging initialized", {{"log_path", log->path.string()}});
  return {};
}

void flush_installer_log() {
  if (Logger* logger = installed.load(std::memory_order_acquire)) logger->queue.wait_until_written();
}

Result<std::string> read_installer_log() {
  // The writer runs beside the caller: what was logged before the request is
  // in the answer, however busy the machine.
  flush_installer_log();
  auto path = installer_log_path();
  auto message = [&](const std::string& e) {
    return fail("Failed to read log file at " + path.string() + ": " + e);
  };
  // The log is never cut, so an old one can outgrow what one reply takes: the
  // page gets its latest lines.
  auto text = read_regular_file_end(path, MAX_LOG_READ_BYTES);
  if (!text) return message(text.error());
  // A damaged line (from an older version, a crash, a full disk) must not
  // hide the rest of the log.
  return to_valid_utf8(*text);
}

}  // namespace velmorrane::installer::logging
