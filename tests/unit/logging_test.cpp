#include "support/logging.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <regex>

#include "process_test_support.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::installer::logging {
namespace {

using velmorrane::testing::run_tool;
using velmorrane::testing::ScopedEnv;
using velmorrane::testing::TempDir;

struct Probe {
  Level level;
  std::string target;
  bool enabled;
};

struct FilterCase {
  std::string text;
  std::vector<Probe> probes;
};

TEST(LogFilter, ValidFiltersDecideByLongestTargetOnModuleBoundary) {
  const std::vector<FilterCase> cases = {
      {"info,velmorrane_installer_gui=debug",
       {{Level::Debug, "velmorrane_installer_gui", true},
        {Level::Debug, "velmorrane_installer_gui::self_hosted", true},
        {Level::Trace, "velmorrane_installer_gui::self_hosted", false},
        {Level::Debug, "velmorrane_installer_guide", false},
        {Level::Debug, "netlib::client", false},
        {Level::Info, "netlib::client", true}}},
      {"WARN", {{Level::Info, "a", false}, {Level::Warn, "a", true}, {Level::Error, "a::b", true}}},
      {"off", {{Level::Error, "a", false}}},
      // A bare target takes every level of it; other targets get errors only.
      {"netlib",
       {{Level::Trace, "netlib::proto", true},
        {Level::Warn, "eventlib", false},
        {Level::Error, "eventlib", true}}},
      {"info,a=off,a::b=TRACE",
       {{Level::Error, "a", false},
        {Level::Trace, "a::b", true},
        {Level::Trace, "a::b::c", true},
        {Level::Error, "a::bc", false},
        {Level::Info, "ab", true}}},
      // Later directives for the same target win.
      {"a=error,a=debug", {{Level::Debug, "a", true}}},
      {" debug , x = Error ,", {{Level::Debug, "y", true}, {Level::Warn, "x", false}}},
  };
  for (const auto& c : cases) {
    auto filter = LogFilter::parse(c.text);
    ASSERT_TRUE(filter.has_value()) << c.text;
    for (const auto& p : c.probes)
      EXPECT_EQ(filter->enabled(p.level, p.target), p.enabled)
          << "filter '" << c.text << "', level " << static_cast<int>(p.level) << ", target " << p.target;
  }
}

TEST(LogFilter, InvalidTextsAreRejected) {
  for (const char* text : {"", " , ", "a=loud", "=info", "a b", "a:b=info", "a::=debug", "a==info",
                           "info;debug", "a=debug=info", "::a"}) {
    EXPECT_FALSE(LogFilter::parse(text).has_value()) << "'" << text << "'";
  }
}

TEST(LogFilter, EnvironmentFilterReplacesTheDefaultOnlyWhenValid) {
  struct Row {
    std::optional<std::string> value;
    bool library_debug;  // DEBUG of a library target
    bool own_debug;      // DEBUG of one of our modules
  };
  const std::vector<Row> rows = {
      {std::nullopt, false, true}, {"not a filter!", false, true}, {"", false, true},
      {"debug", true, true},       {"warn", false, false},
  };
  for (const auto& r : rows) {
    ScopedEnv env(FILTER_ENV_VAR, r.value);
    auto filter = LogFilter::from_environment();
    EXPECT_EQ(filter.enabled(Level::Debug, "reqwest::connect"), r.library_debug)
        << r.value.value_or("<unset>");
    EXPECT_EQ(filter.enabled(Level::Debug, TARGET_SELF_HOSTED), r.own_debug) << r.value.value_or("<unset>");
  }
}

std::chrono::system_clock::time_point sample_time() {
  using namespace std::chrono;
  return sys_days{year{2025} / March / 1} + hours{9} + minutes{30} + seconds{5} + microseconds{123456};
}

TEST(LogFormat, LineHasTimestampPaddedLevelTargetMessageAndFields) {
  struct Row {
    Level level;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {Level::Trace, "2025-03-01T09:30:05.123456Z TRACE velmorrane_installer_gui: hello k=v n=1"},
      {Level::Debug, "2025-03-01T09:30:05.123456Z DEBUG velmorrane_installer_gui: hello k=v n=1"},
      {Level::Info, "2025-03-01T09:30:05.123456Z  INFO velmorrane_installer_gui: hello k=v n=1"},
      {Level::Warn, "2025-03-01T09:30:05.123456Z  WARN velmorrane_installer_gui: hello k=v n=1"},
      {Level::Error, "2025-03-01T09:30:05.123456Z ERROR velmorrane_installer_gui: hello k=v n=1"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(format_line(sample_time(), r.level, TARGET_ROOT, "hello", {{"k", "v"}, {"n", "1"}}),
              r.expected);
}

TEST(LogFormat, TimestampKeepsLeadingZerosOfMicroseconds) {
  using namespace std::chrono;
  auto t = sys_days{year{2024} / December / 31} + hours{23} + minutes{59} + seconds{59} + microseconds{42};
  EXPECT_EQ(format_timestamp(t), "2024-12-31T23:59:59.000042Z");
}

TEST(LogFormat, ColouredLineIsThePlainLineWithEscapeCodes) {
  std::string coloured = format_line(sample_time(), Level::Warn, "a::b", "m", {{"x", "1"}}, true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  std::string stripped = std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), "");
  EXPECT_EQ(stripped, format_line(sample_time(), Level::Warn, "a::b", "m", {{"x", "1"}}));
}

TEST(LogFormat, OutsideTextNeverBreaksTheLineAndIsAlwaysUtf8) {
  struct Row {
    std::string raw;
    std::string written;
  };
  const std::vector<Row> rows = {
      // A custom URL that would forge a whole ERROR line of its own.
      {"https://pds.example\n2025-03-01T09:30:05.123456Z ERROR velmorrane_installer_gui: forged",
       "https://pds.example\\n2025-03-01T09:30:05.123456Z ERROR velmorrane_installer_gui: forged"},
      {"a\r\tb\\n", "a\\r\\tb\\\\n"},
      {std::string("nul\0esc\x1b[31m del\x7f", 17), "nul\\u{0}esc\\u{1b}[31m del\\u{7f}"},
      {"next\xc2\x85line\xe2\x80\xa8sep", "next\\u{85}line\\u{2028}sep"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      // A child's standard error that is not UTF-8.
      {"bad \xff\xfe end \xe2\x82", "bad \xef\xbf\xbd\xef\xbf\xbd end \xef\xbf\xbd\xef\xbf\xbd"},
  };
  const std::string prefix = "2025-03-01T09:30:05.123456Z  INFO velmorrane_installer_gui: ";
  for (const auto& r : rows) {
    EXPECT_EQ(format_line(sample_time(), Level::Info, TARGET_ROOT, "m", {{"v", r.raw}}),
              prefix + "m v=" + r.written);
    EXPECT_EQ(format_line(sample_time(), Level::Info, TARGET_ROOT, r.raw, {}), prefix + r.written);
  }
}

TEST(LogFormat, LongTextIsCutWithAMarker) {
  const size_t max = MAX_LOGGED_TEXT_BYTES;
  struct Row {
    std::string raw;
    std::string written;
  };
  const std::vector<Row> rows = {
      {std::string(max, 'a'), std::string(max, 'a')},
      {std::string(max + 1, 'a'), std::string(max, 'a') + "[... 1 more bytes cut]"},
      {"https://pds.example/" + std::string(1 << 20, 'a'),
       "https://pds.example/" + std::string(max - 20, 'a') + "[... " + std::to_string((1 << 20) + 20 - max) +
           " more bytes cut]"},
      // Never inside a character: "\xe2\x82\xac" would straddle the limit.
      {std::string(max - 1, 'a') + "\xe2\x82\xac", std::string(max - 1, 'a') + "[... 3 more bytes cut]"},
      // The limit counts the text, not its escapes.
      {std::string(max, '\n'),
       [] {
         std::string escaped;
         for (size_t i = 0; i < MAX_LOGGED_TEXT_BYTES; ++i) escaped += "\\n";
         return escaped;
       }()},
  };
  const std::string prefix = "2025-03-01T09:30:05.123456Z  INFO velmorrane_installer_gui: ";
  for (const auto& r : rows) {
    EXPECT_EQ(format_line(sample_time(), Level::Info, TARGET_ROOT, "m", {{"v", r.raw}, {"k", "x"}}),
              prefix + "m v=" + r.written + " k=x");
    EXPECT_EQ(format_line(sample_time(), Level::Info, TARGET_ROOT, r.raw, {}), prefix + r.written);
  }
}

TEST(LineQueue, DropsNewLinesWhenFullAndAcceptsAgainOnceDrained) {
  LineQueue queue(2);
  EXPECT_TRUE(queue.push("first"));
  EXPECT_TRUE(queue.push("second"));
  EXPECT_FALSE(queue.push("third"));
  auto taken = queue.take_all();
  EXPECT_EQ(taken, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(queue.push("fourth"));
  queue.mark_written(taken.size());
  auto rest = queue.take_all();
  EXPECT_EQ(rest, (std::vector<std::string>{"fourth"}));
  queue.mark_written(rest.size());
  queue.wait_until_written();  // returns: everything accepted was written
}

TEST(LogFolder, InstallRootLogsOrTemporaryFallback) {
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  auto fallback = tmp.path() / "velmorrane-installer-logs";
  {
    TempDir home;
    ScopedEnv env("HOME", home.path().string());
    EXPECT_EQ(installer_log_dir(), home.path() / ".velmorrane" / "logs");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".velmorrane" / "logs"));
    EXPECT_EQ(installer_log_path(), home.path() / ".velmorrane" / "logs" / "installer.log");
  }
  {
    ScopedEnv env("HOME", std::nullopt);
    EXPECT_EQ(installer_log_dir(), fallback);
  }
  {
    // A home whose install root cannot be made (a file is in the way).
    TempDir home;
    ASSERT_TRUE(write_file_atomic(home.path() / ".velmorrane", "x"));
    ScopedEnv env("HOME", home.path().string());
    EXPECT_EQ(installer_log_dir(), fallback);
  }
  {
    // The user's link where the logs folder is (the logs on another disk)
    // is followed, and the folder it leads to keeps its mode.
    TempDir home, shared;
    ::chmod(shared.path().c_str(), 0755);
    std::filesystem::create_directories(home.path() / ".velmorrane");
    std::filesystem::create_directory_symlink(shared.path(), home.path() / ".velmorrane" / "logs");
    ScopedEnv env("HOME", home.path().string());
    EXPECT_EQ(installer_log_dir(), home.path() / ".velmorrane" / "logs");
    struct stat info {};
    ASSERT_EQ(::stat(shared.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
  }
  EXPECT_FALSE(std::filesystem::exists(fallback)) << "computing the folder must not create it";
}

TEST(ReadInstallerLog, AnswersTheWholeFileOrNamesThePathAndTheFault) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  auto path = home.path() / ".velmorrane" / "logs" / "installer.log";

  auto missing = read_installer_log();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read log file at " + path.string() + ": No such file or directory");

  // A damaged log is read with the bad bytes replaced, not refused for good.
  ASSERT_TRUE(write_file_atomic(path, "line one\nline \xff two\n"));
  auto damaged = read_installer_log();
  ASSERT_TRUE(damaged) << damaged.error();
  EXPECT_EQ(*damaged, "line one\nline \xef\xbf\xbd two\n");

  ASSERT_TRUE(write_file_atomic(path, "line one\nl\xc3\xadne two\n"));
  auto ok = read_installer_log();
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "line one\nl\xc3\xadne two\n");
}

// A log that has outgrown one reply is shown from its end, whole lines only,
// rather than refused for good.
TEST(ReadInstallerLog, ALogOverTheBoundIsShownFromItsEnd) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  auto path = home.path() / ".velmorrane" / "logs" / "installer.log";
  std::filesystem::create_directories(path.parent_path());
  std::string log;
  for (int i = 0; log.size() < 17'000'000; ++i)
    log += "2026-01-01T00:00:00.000000Z  INFO velmorrane_installer_gui: entry " + std::to_string(i) +
           " caf\u00e9 \u20ac" + std::string(static_cast<size_t>(i % 97), 'x') + "\n";
  log += "the last line\n";
  ASSERT_TRUE(write_file_atomic(path, log));

  auto shown = read_installer_log();
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_LE(shown->size(), MAX_LOG_READ_BYTES);
  // No more than one line's length short of the bound.
  EXPECT_GT(shown->size(), MAX_LOG_READ_BYTES - 256);
  const size_t start = log.size() - shown->size();
  EXPECT_EQ(log.compare(start, std::string::npos, *shown), 0) << "the file's end, byte for byte";
  EXPECT_EQ(log[start - 1], '\n') << "starting a line";
}

std::string file_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  return text ? *text : std::string("<missing: ") + text.error() + ">";
}

TEST(InstallerLogProcess, StderrCopyHasColoursWhileTheFileHasNone) {
  struct Row {
    std::optional<std::string> stderr_var;
    bool copied;
  };
  for (const auto& row : std::vector<Row>{{"", true}, {"0", true}, {std::nullopt, false}}) {
    TempDir home;
    auto out = run_tool(VELMORRANE_CORE_CLI, {}, "",
                        {{"HOME", home.path().string()}, {STDERR_ENV_VAR, row.stderr_var}});
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    std::string file = file_text(home.path() / ".velmorrane" / "logs" / "installer.log");
    EXPECT_NE(file.find("Velmorrane Installer logging initialized"), std::string::npos) << file;
    EXPECT_EQ(file.find('\x1b'), std::string::npos) << file;
    if (row.copied) {
      EXPECT_NE(out.stderr_text.find("\x1b["), std::string::npos) << out.stderr_text;
      EXPECT_NE(out.stderr_text.find("Velmorrane Installer logging initialized"), std::string::npos);
      EXPECT_NE(out.stderr_text.find("Installer UI starting"), std::string::npos);
    } else {
      EXPECT_EQ(out.stderr_text, "");
    }
  }
}

TEST(InstallerLogProcess, FallsBackToTheTemporaryFolderWithoutHome) {
  TempDir tmp;
  auto out = run_tool(VELMORRANE_CORE_CLI, {}, "", {{"HOME", std::nullopt}, {"TMPDIR", tmp.path().string()}});
  EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
  auto path = tmp.path() / "velmorrane-installer-logs" / "installer.log";
  std::string file = file_text(path);
  EXPECT_NE(file.find("Velmorrane Installer logging initialized log_path=" + path.string() + "\n"),
            std::string::npos)
      << file;
}

// What read_installer_log answers is the start of the log in use (the writer
// runs beside the command, so the file may hold more once the core has ended).
void expect_reply_reads(const std::string& stdout_text, const std::filesystem::path& log) {
  auto reply = parse_json(stdout_text);
  ASSERT_TRUE(reply) << stdout_text;
  ASSERT_TRUE(reply->contains("ok")) << *reply;
  const std::string shown = (*reply)["ok"].get<std::string>();
  EXPECT_NE(shown.find("Velmorrane Installer logging initialized"), std::string::npos) << shown;
  EXPECT_EQ(file_text(log).rfind(shown, 0), 0u) << *reply;
}

// Folders of the temporary folder made by mkdtemp for the log.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

std::vector<std::filesystem::path> fresh_log_folders(const std::filesystem::path& tmp) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(tmp))
    if (entry.path().filename().string().starts_with("velmorrane-installer-logs-"))
      found.push_back(entry.path());
  return found;
}

TEST(InstallerLogProcess, TemporaryFallbackIsAPrivateFolderAndNeverFollowsAPlantedLink) {
  struct Row {
    std::string planted;
    // False when this run cannot set the case up (changing an owner needs root).
    std::function<bool(const std::filesystem::path& folder, const std::filesystem::path& victim)> plant;
    // The shared folder cannot be used: start-up goes on with a fresh folder.
    bool fresh;
  };
  namespace fs = std::filesystem;
  const std::vector<Row> rows = {
      {"nothing", [](const fs::path&, const fs::path&) { return true; }, false},
      {"the folder as a link to another",
       [](const fs::path& folder, const fs::path& victim) {
         fs::create_directory_symlink(victim.parent_path(), folder);
         return true;
       },
       true},
      {"another user's folder",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         return ::chmod(folder.c_str(), 0777) == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
       },
       true},
      {"a file in its place",
       [](const fs::path& folder, const fs::path&) { return bool(write_file_atomic(folder, "x")); }, true},
      {"the log file as a link",
       [](const fs::path& folder, const fs::path& victim) {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         fs::create_symlink(victim, folder / "installer.log");
         return true;
       },
       true},
      // Another account may have put a name in it meanwhile.
      {"a folder of ours left open to others",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         return ::chmod(folder.c_str(), 0777) == 0;
       },
       true},
      {"a folder of ours left readable by others",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         return ::chmod(folder.c_str(), 0755) == 0;
       },
       false},
      // Another name of one of the user's files, which any account may make
      // on some systems: neither appended to nor made private.
      {"the log file as a second name of another file",
       [](const fs::path& folder, const fs::path& victim) {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         return ::link(victim.c_str(), (folder / "installer.log").c_str()) == 0;
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.planted);
    TempDir tmp, elsewhere;
    const auto folder = tmp.path() / "velmorrane-installer-logs";
    const auto victim = elsewhere.path() / "installer.log";
    ASSERT_TRUE(write_file_atomic_mode(victim, "precious\n", 0644));
    if (!row.plant(folder, victim)) continue;
    struct stat planted {};
    ASSERT_EQ(::lstat(folder.c_str(), &planted) == 0, row.fresh || row.planted != "nothing");
    auto out = run_tool(VELMORRANE_CORE_CLI, {}, "{\"cmd\":\"read_installer_log\"}\n",
                        {{"HOME", std::nullopt}, {"TMPDIR", tmp.path().string()}});
    EXPECT_EQ(file_text(victim), "precious\n");
    EXPECT_EQ(mode_of(victim), 0644u);
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    const auto fresh = fresh_log_folders(tmp.path());
    ASSERT_EQ(fresh.size(), row.fresh ? 1u : 0u);
    const fs::path used = row.fresh ? fresh[0] : folder;
    struct stat info {};
    ASSERT_EQ(::lstat(used.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_NE(file_text(used / "installer.log").find("Installer UI starting"), std::string::npos);
    expect_reply_reads(out.stdout_text, used / "installer.log");
    if (!row.fresh) continue;
    EXPECT_NE(out.stderr_text.find("not keeping the log in " + folder.string() + " ("), std::string::npos)
        << out.stderr_text;
    EXPECT_NE(out.stderr_text.find("; it goes to " + (used / "installer.log").string() + ".\n"),
              std::string::npos)
        << out.stderr_text;
    // What was planted is left as it was.
    struct stat after {};
    ASSERT_EQ(::lstat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(after.st_uid, planted.st_uid);
  }
}

TEST(InstallerLogProcess, TheLogIsPrivateAndNamesNoUrlCredentialsQueryOrFragment) {
  namespace fs = std::filesystem;
  struct Row {
    std::string name;
    // What an older version left (a log folder and file open to others), or
    // the user's link to a folder of their own.
    bool older_log;
    bool linked;
    // A folder that was there keeps its mode; the log itself is private.
    mode_t folder_mode;
  };
  for (const auto& row : std::vector<Row>{{"fresh home", false, false, 0700},
                                          {"older open log", true, false, 0755},
                                          {"the user's link to their folder", true, true, 0755}}) {
    TempDir home, users;
    const auto folder = home.path() / ".velmorrane" / "logs";
    const auto real_folder = row.linked ? users.path() : folder;
    if (row.linked) {
      fs::create_directories(folder.parent_path());
      fs::create_directory_symlink(users.path(), folder);
    }
    if (row.older_log) {
      fs::create_directories(real_folder);
      ASSERT_TRUE(write_file_atomic_mode(real_folder / "installer.log", "older run\n", 0644));
      ::chmod(real_folder.c_str(), 0755);
    }
    auto out = run_tool(VELMORRANE_CORE_CLI, {},
                        R"({"cmd":"set_pds_provider","args":{"provider":"custom",)"
                        R"("customPdsUrl":"https://user:secret@pds.example/?token=t0k3n#fr4gment"}})"
                        "\n",
                        {{"HOME", home.path().string()}});
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    EXPECT_EQ(mode_of(real_folder), row.folder_mode) << row.name;
    EXPECT_EQ(mode_of(folder / "installer.log"), 0600u) << row.name;
    EXPECT_EQ(row.linked, fs::is_symlink(folder)) << row.name;
    const std::string file = file_text(folder / "installer.log");
    EXPECT_EQ(file.starts_with("older run\n"), row.older_log) << file;
    EXPECT_NE(file.find(" custom_pds=https://pds.example/"), std::string::npos) << file;
    EXPECT_EQ(file.find("secret"), std::string::npos) << file;
    EXPECT_EQ(file.find("user@"), std::string::npos) << file;
    EXPECT_EQ(file.find("t0k3n"), std::string::npos) << file;
    EXPECT_EQ(file.find("fr4g"), std::string::npos) << file;
  }
}

TEST(InstallerLogProcess, FilterVariableTurnsLinesOffOnlyWhenValid) {
  struct Row {
    std::string filter;
    bool lines_written;
  };
  for (const auto& row : std::vector<Row>{{"off", false},
                                          {"error", false},
                                          {"off,velmorrane_installer_gui=info", true},
                                          {"bogus=loud", true}}) {
    TempDir home;
    auto out =
        run_tool(VELMORRANE_CORE_CLI, {}, "", {{"HOME", home.path().string()}, {FILTER_ENV_VAR, row.filter}});
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    std::string file = file_text(home.path() / ".velmorrane" / "logs" / "installer.log");
    EXPECT_EQ(file.find("Installer UI starting") != std::string::npos, row.lines_written)
        << row.filter << "\n"
        << file;
  }
}

TEST(InstallerLogProcess, InstallRootLogThatCannotBeUsedFallsBackAndSaysWhy) {
  namespace fs = std::filesystem;
  struct Row {
    std::string planted;
    std::function<void(const fs::path& logs, const fs::path& shared)> plant;
  };
  // read_installer_log answers the log in use, the fallback, in every case.
  const std::vector<Row> rows = {
      {"the logs folder as a file",
       [](const fs::path& logs, const fs::path&) { ASSERT_TRUE(write_file_atomic(logs, "x")); }},
      // Opened for appending the usual way it would never return.
      {"the log as a FIFO",
       [](const fs::path& logs, const fs::path&) {
         fs::create_directory(logs);
         velmorrane::testing::make_fifo(logs / "installer.log");
       }},
      {"the log as a folder",
       [](const fs::path& logs, const fs::path&) { fs::create_directories(logs / "installer.log"); }},
      // The writer never writes through it, so it is not the log.
      {"the log as a link to another file",
       [](const fs::path& logs, const fs::path&) {
         fs::create_directory(logs);
         ASSERT_TRUE(write_file_atomic(logs.parent_path() / "notes.txt", "not the log\n"));
         fs::create_symlink(logs.parent_path() / "notes.txt", logs / "installer.log");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.planted);
    TempDir home, tmp, shared;
    ::chmod(shared.path().c_str(), 0755);
    const auto logs = home.path() / ".velmorrane" / "logs";
    fs::create_directories(logs.parent_path());
    row.plant(logs, shared.path());
    ProcessSpec cli{VELMORRANE_CORE_CLI,
                    {},
                    {{"HOME", home.path().string()},
                     {"TMPDIR", tmp.path().string()},
                     {FILTER_ENV_VAR, std::nullopt},
                     {STDERR_ENV_VAR, std::nullopt}},
                    std::nullopt,
                    "{\"cmd\":\"read_installer_log\"}\n",
                    std::chrono::seconds(60)};
    auto out = run_process(cli);
    ASSERT_TRUE(out) << out.error();
    ASSERT_FALSE(out->timed_out) << "the core must start and answer";
    EXPECT_EQ(out->exit_code, 0) << out->stderr_text;

    const auto fallback = tmp.path() / "velmorrane-installer-logs" / "installer.log";
    EXPECT_EQ(
        out->stderr_text.rfind("Velmorrane Installer: not keeping the log in " + logs.string() + " (", 0), 0u)
        << out->stderr_text;
    EXPECT_NE(out->stderr_text.find("); it goes to " + fallback.string() + ".\n"), std::string::npos)
        << out->stderr_text;
    EXPECT_NE(file_text(fallback).find("Installer UI starting"), std::string::npos);

    expect_reply_reads(out->stdout_text, fallback);
    // Nothing written into, or made private in, the folder a link points to.
    EXPECT_TRUE(fs::is_empty(shared.path()));
    EXPECT_EQ(mode_of(shared.path()), 0755u);
  }
}

TEST(InstallerLogProcess, UnopenableLogFileEndsStartUpWith101) {
  TempDir home, tmp;
  // Neither the install root's log (a folder where the file should be) nor
  // one in the temporary folder can be opened for appending: that folder's
  // path is so long that no name fits in it, which holds even for root.
  std::filesystem::create_directories(home.path() / ".velmorrane" / "logs" / "installer.log");
  std::filesystem::path deep = tmp.path();
  const size_t length = PATH_MAX - 16;
  while (deep.string().size() + 201 <= length) deep /= std::string(200, 'd');
  if (deep.string().size() + 1 < length) deep /= std::string(length - deep.string().size() - 1, 'd');
  std::filesystem::create_directories(deep);
  auto out = run_tool(VELMORRANE_CORE_CLI, {}, "{\"cmd\":\"read_installer_log\"}\n",
                      {{"HOME", home.path().string()}, {"TMPDIR", deep.string()}});
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_NE(out.stderr_text.find("failed to initialise the log file: "), std::string::npos)
      << out.stderr_text;
  EXPECT_EQ(out.stdout_text, "") << "no command may be answered";
}

}  // namespace
}  // namespace velmorrane::installer::logging
