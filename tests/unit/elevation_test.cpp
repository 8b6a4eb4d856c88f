#include "self_hosted/elevation.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "hosts_sandbox.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::HostsSandbox;
using testing::ScopedEnv;

constexpr const char* APPROVAL = "Administrator approval is required to register the hostname in /etc/hosts.";

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteHostsFileElevated, ReplacesTheFileThroughAwkwardPathsKeepingItsMode) {
  HostsSandbox box;
  box.write_hosts("127.0.0.1 localhost\n");
  ASSERT_EQ(::chmod(box.paths().hosts_file.c_str(), 0644), 0);

  auto done = write_hosts_file_elevated("127.0.0.1 localhost\n127.0.0.1 it's $a `b`\n", box.paths());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(box.hosts(), "127.0.0.1 localhost\n127.0.0.1 it's $a `b`\n");
  EXPECT_EQ(mode_of(box.paths().hosts_file), 0644u);
  EXPECT_TRUE(box.temp_files().empty());
  EXPECT_EQ(names_in(box.paths().hosts_file.parent_path()), std::vector<std::string>{"hosts"});
}

// A hosts file that is a link to a file another tool manages (here through a
// relative link to a link) stays a link: the managed file gets the text, with
// its mode, and nothing is left beside it.
TEST(WriteHostsFileElevated, WritesThroughALinkedHostsFileIntoTheFileItNames) {
  HostsSandbox box;
  const std::filesystem::path managed_dir = box.root() / "managed 'by' $tool";
  const std::filesystem::path managed = managed_dir / "hosts.managed";
  std::filesystem::create_directories(managed_dir);
  ASSERT_TRUE(write_file_atomic(managed, "127.0.0.1 localhost\n").ok());
  ASSERT_EQ(::chmod(managed.c_str(), 0640), 0);
  std::filesystem::create_symlink(managed, managed_dir / "current");
  const std::filesystem::path hosts = box.paths().hosts_file;
  std::filesystem::create_symlink(std::filesystem::relative(managed_dir / "current", hosts.parent_path()),
                                  hosts);

  auto done = write_hosts_file_elevated("127.0.0.1 localhost\n127.0.0.1 a.localhost\n", box.paths());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(std::filesystem::is_symlink(hosts));
  EXPECT_TRUE(std::filesystem::is_symlink(managed_dir / "current"));
  EXPECT_EQ(read_file(managed).value_or("<unreadable>"), "127.0.0.1 localhost\n127.0.0.1 a.localhost\n");
  EXPECT_EQ(box.hosts(), "127.0.0.1 localhost\n127.0.0.1 a.localhost\n");
  EXPECT_EQ(mode_of(managed), 0640u);
  EXPECT_EQ(names_in(managed_dir), (std::vector<std::string>{"current", "hosts.managed"}));
  EXPECT_EQ(names_in(hosts.parent_path()), std::vector<std::string>{"hosts"});
  EXPECT_TRUE(box.temp_files().empty());
}

namespace fs = std::filesystem;

// An account of the machine other than the one that runs the tests.
constexpr uid_t OTHER_ACCOUNT = 12345;

constexpr const char* OLD_TEXT = "127.0.0.1 localhost\n";

// The hosts file as a link, through a link in a folder of its own, to a file
// another tool keeps: <root>/links/current -> <root>/above/tool/hosts.managed.
struct LinkedHosts {
  fs::path links;
  fs::path above;
  fs::path tool;
  fs::path managed;
};

LinkedHosts link_hosts_to_a_tools_file(const HostsSandbox& box) {
  LinkedHosts l;
  l.links = box.root() / "links";
  l.above = box.root() / "above";
  l.tool = l.above / "tool";
  l.managed = l.tool / "hosts.managed";
  fs::create_directories(l.tool);
  fs::create_directories(l.links);
  for (const auto& folder : {l.links, l.above, l.tool}) EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_TRUE(write_file_atomic(l.managed, OLD_TEXT).ok());
  EXPECT_EQ(::chmod(l.managed.c_str(), 0644), 0);
  fs::create_symlink(l.managed, l.links / "current");
  fs::create_symlink(l.links / "current", box.paths().hosts_file);
  return l;
}

// Where another account owns, or may write, a folder or a link on the way, it
// could point the write anywhere (a link planted where the file or the new
// copy will be, or swapped during the prompt): the administrator's command
// leaves everything as it was and says which path and why.
TEST(WriteHostsFileElevated, LeavesTheFileAloneWhereAnotherAccountCouldRedirectTheWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  const std::string owner = " belongs to uid " + std::to_string(OTHER_ACCOUNT) + ", not root";
  const std::string writable = "other accounts may write in ";
  struct Case {
    const char* name;
    std::function<void(const LinkedHosts&)> arrange;
    std::function<fs::path(const LinkedHosts&)> named;
    std::string reason;
  };
  auto give_away = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0); };
  auto set_mode = [](const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0); };
  const Case cases[] = {
      {"the file's folder is another account's", [&](const LinkedHosts& l) { give_away(l.tool); },
       [](const LinkedHosts& l) { return l.tool; }, owner},
      {"a folder above it is another account's", [&](const LinkedHosts& l) { give_away(l.above); },
       [](const LinkedHosts& l) { return l.above; }, owner},
      {"a link on the way sits in another account's folder",
       [&](const LinkedHosts& l) { give_away(l.links); }, [](const LinkedHosts& l) { return l.links; },
       owner},
      {"the file's folder is group-writable", [&](const LinkedHosts& l) { set_mode(l.tool, 0775); },
       [](const LinkedHosts& l) { return l.tool; }, writable},
      {"the file's folder is world-writable", [&](const LinkedHosts& l) { set_mode(l.tool, 0757); },
       [](const LinkedHosts& l) { return l.tool; }, writable},
      {"the file's folder is shared (sticky)", [&](const LinkedHosts& l) { set_mode(l.tool, 01777); },
       [](const LinkedHosts& l) { return l.tool; }, writable},
      {"a folder above it is group-writable", [&](const LinkedHosts& l) { set_mode(l.above, 0775); },
       [](const LinkedHosts& l) { return l.above; }, writable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostsSandbox box;
    const LinkedHosts l = link_hosts_to_a_tools_file(box);
    c.arrange(l);

    auto done = write_hosts_file_elevated("127.0.0.1 localhost\n127.0.0.1 a.localhost\n", box.paths());
    ASSERT_FALSE(done.ok());
    const std::string& error = done.error();
    EXPECT_EQ(error.rfind("Left " + box.paths().hosts_file.string() + " unchanged: ", 0), 0u) << error;
    const std::string where = c.named(l).string();
    if (c.reason == owner)
      EXPECT_NE(error.find(where + owner), std::string::npos) << error;
    else
      EXPECT_NE(error.find(writable + where), std::string::npos) << error;
    EXPECT_EQ(read_file(l.managed).value_or("<unreadable>"), OLD_TEXT);
    EXPECT_EQ(names_in(l.tool), std::vector<std::string>{"hosts.managed"});
    EXPECT_TRUE(fs::is_symlink(box.paths().hosts_file));
    EXPECT_TRUE(box.temp_files().empty());
  }
}

// The staged text lies in the user's temporary folder and is copied, as
// administrator, into a file every account reads. Where another account could
// swap it (the temporary folder, or one above it, is another's or others may
// write it) or has done so while the prompt was up (the staged file turned
// into a link to a root-only file, given away, opened to others), nothing is
// read, the hosts file stays as it was, and the message names the staged
// file and why.
TEST(WriteHostsFileElevated, LeavesTheFileAloneWhereAnotherAccountCouldSwapTheStagedText) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  const std::string other = std::to_string(OTHER_ACCOUNT);
  auto give_away = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0); };
  auto set_mode = [](const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0); };
  const std::string swap = ", and could swap the text for another file";
  struct Case {
    const char* name;
    const char* temp;  // TMPDIR, below the box
    std::function<void(const fs::path& box)> arrange;
    std::string during_prompt;  // shell text run on each staged file "$f" just before the prompt
    std::function<std::string(const fs::path& box)> why;  // "<staged>" stands for the staged file
  };
  const Case cases[] = {
      {"the temporary folder is world-writable", "tmp", [&](const fs::path& b) { set_mode(b / "tmp", 0777); },
       ":", [&](const fs::path& b) { return "other accounts may write in " + (b / "tmp").string() + swap; }},
      {"a folder above the temporary folder is group-writable", "above/tmp",
       [&](const fs::path& b) { set_mode(b / "above", 0775); }, ":",
       [&](const fs::path& b) { return "other accounts may write in " + (b / "above").string() + swap; }},
      {"the temporary folder is another account's", "tmp", [&](const fs::path& b) { give_away(b / "tmp"); },
       ":",
       [&](const fs::path& b) {
         return (b / "tmp").string() + " belongs to uid " + other +
                ", not root or you, and that account could " + "swap the text for another file";
       }},
      {"the staged file is made a link to a root-only file", "tmp", [](const fs::path&) {},
       "rm -f \"$f\" && ln -s ../secret \"$f\"",
       [](const fs::path&) { return std::string("<staged> is a link, not a regular file"); }},
      {"the staged file is made a socket", "tmp", [](const fs::path&) {},
       "rm -f \"$f\" && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "
       "\"$f\"",
       [](const fs::path&) { return std::string("<staged> is a socket, not a regular file"); }},
      {"the staged file is made a named pipe", "tmp", [](const fs::path&) {}, "rm -f \"$f\" && mkfifo \"$f\"",
       [](const fs::path&) { return std::string("<staged> is a named pipe, not a regular file"); }},
      {"the staged file is given to another account", "tmp", [](const fs::path&) {},
       "chown " + other + " \"$f\"",
       [&](const fs::path&) {
         return "<staged> belongs to uid " + other + ", not you, and may be a file you could not read";
       }},
      {"the staged file is made a second name of a root-only file", "tmp", [](const fs::path&) {},
       "rm -f \"$f\" && ln \"$TMPDIR/../secret\" \"$f\"",
       [](const fs::path&) {
         return std::string("<staged> has 2 hard links, and may be a file you could not read");
       }},
      {"the staged file is opened to the group", "tmp", [](const fs::path&) {}, "chmod 0620 \"$f\"",
       [&](const fs::path&) { return "other accounts may write in <staged>" + swap; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostsSandbox box;
    box.write_hosts(OLD_TEXT);
    const fs::path temp = box.root() / c.temp;
    fs::create_directories(temp);
    for (fs::path f = temp; f != box.root(); f = f.parent_path()) set_mode(f, 0755);
    ASSERT_TRUE(write_file_atomic(box.root() / "secret", "root's secret\n").ok());
    set_mode(box.root() / "secret", 0600);
    c.arrange(box.root());
    ScopedEnv tmpdir("TMPDIR", temp.string());
    // The prompt as another account sees it: a moment in which to act on the
    // staged file before the administrator's command reads it.
    SystemPaths paths = box.paths();
    paths.osascript = box.root() / "osascript-after-a-swap";
    ASSERT_TRUE(write_file_atomic(paths.osascript,
                                  std::string("#!/bin/sh\nfor f in \"$TMPDIR\"/velmorrane-hosts-*; do\n  ") +
                                      c.during_prompt + " || exit 3\ndone\nexec " +
                                      shell_single_quoted(box.paths().osascript.string()) + " \"$@\"\n")
                    .ok());
    set_mode(paths.osascript, 0755);
    ScopedEnv sandbox("VELMORRANE_TEST_SANDBOX", box.root().string());

    auto done = write_hosts_file_elevated("127.0.0.1 localhost\n127.0.0.1 a.localhost\n", paths);
    ASSERT_FALSE(done.ok());
    std::string error = done.error();
    const std::string opening =
        "Left " + box.paths().hosts_file.string() + " unchanged: the new text staged at ";
    ASSERT_EQ(error.rfind(opening, 0), 0u) << error;
    const std::size_t end = error.find(" was not read, as ", opening.size());
    ASSERT_NE(end, std::string::npos) << error;
    const std::string staged = error.substr(opening.size(), end - opening.size());
    EXPECT_EQ(staged.rfind((temp / "velmorrane-hosts-").string(), 0), 0u) << staged;
    for (std::size_t at; (at = error.find(staged)) != std::string::npos;)
      error.replace(at, staged.size(), "<staged>");
    EXPECT_EQ(
        error,
        "Left " + box.paths().hosts_file.string() +
            " unchanged: the new text staged at <staged> was not read, as " + c.why(box.root()) +
            ". The staged file must be your own, with no other name, and every folder and link on the "
            "way to it (the temporary folder, TMPDIR) must belong to you or root; none may be writable by "
            "anyone else.");
    EXPECT_EQ(box.hosts(), OLD_TEXT);
    EXPECT_EQ(names_in(box.paths().hosts_file.parent_path()), std::vector<std::string>{"hosts"});
    EXPECT_TRUE(names_in(temp).empty());
  }
}

// On a Mac the temporary folder is the installing user's own, below root's
// folders and reached through a link (/var leads to /private/var); elsewhere
// it may be a shared folder itself. The administrator's command reads the
// staged text from either.
TEST(ElevatedHostsWriteScript, ReadsTheStagedTextFromTheInstallingUsersTemporaryFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  const uid_t user = OTHER_ACCOUNT;
  struct Folder {
    const char* path;
    mode_t mode;
    uid_t owner;
  };
  struct Case {
    const char* name;
    std::vector<Folder> folders;  // below the box, in order
    const char* link[2];          // a link below the box and what it holds, or nulls
    const char* staged;           // below the box
  };
  const Case cases[] = {
      {"the user's own folder, through a link",
       {{"private/var/folders/xy", 0755, 0},
        {"private/var/folders/xy/id", 0755, user},
        {"private/var/folders/xy/id/T", 0700, user}},
       {"var", "private/var"},
       "var/folders/xy/id/T/velmorrane-hosts-1-a"},
      {"a shared folder", {{"tmp", 01777, 0}}, {nullptr, nullptr}, "tmp/velmorrane-hosts-1-a"},
  };
  const std::string text = "127.0.0.1 localhost\n127.0.0.1 a.localhost\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostsSandbox box;
    box.write_hosts(OLD_TEXT);
    for (const auto& f : c.folders) {
      const fs::path folder = box.root() / f.path;
      fs::create_directories(folder);
      ASSERT_EQ(::chown(folder.c_str(), f.owner, f.owner), 0);
      ASSERT_EQ(::chmod(folder.c_str(), f.mode), 0);
    }
    if (c.link[0] != nullptr) fs::create_symlink(c.link[1], box.root() / c.link[0]);
    const fs::path staged = box.root() / c.staged;
    ASSERT_TRUE(write_file_atomic(staged, text).ok());
    ASSERT_EQ(::chown(staged.c_str(), user, user), 0);

    ProcessSpec prompt;
    prompt.program = box.paths().osascript.string();
    prompt.args = {"-e", elevated_hosts_write_script(box.paths().hosts_file, staged, user)};
    auto ran = run_process(prompt);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(ran->success()) << ran->stderr_text;
    EXPECT_EQ(ran->stdout_text, "");
    EXPECT_EQ(box.hosts(), text);
  }
}

// The staged name stays the user's to change while the prompt is up, and a
// Mac lets any account give a root-only file a second name: whatever the
// name leads to when the administrator's command reads it, only text the user
// could read anyway reaches the hosts file, which every account reads. Here
// the user is another account, whose own folder holds the staged file.
struct UsersStagedText {
  static constexpr uid_t user = OTHER_ACCOUNT;
  static constexpr const char* text = "127.0.0.1 localhost\n127.0.0.1 a.localhost\n";
  static constexpr const char* secret_text = "root's secret\n";
  HostsSandbox box;
  fs::path folder = box.root() / "home/T";
  fs::path staged = folder / "velmorrane-hosts-1-a";
  fs::path secret = box.root() / "secret";

  UsersStagedText() {
    box.write_hosts(OLD_TEXT);
    fs::create_directories(folder);
    EXPECT_EQ(::chmod(folder.parent_path().c_str(), 0755), 0);
    EXPECT_EQ(::chown(folder.c_str(), user, user), 0);
    EXPECT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_TRUE(write_file_atomic(secret, secret_text).ok());
    EXPECT_EQ(::chmod(secret.c_str(), 0600), 0);
  }
  void stage_as_user() {
    ASSERT_TRUE(write_file_atomic(staged, text).ok());
    ASSERT_EQ(::chown(staged.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(staged.c_str(), 0600), 0);
  }
  Result<ProcessOutput> run_script() {
    ProcessSpec prompt;
    prompt.program = box.paths().osascript.string();
    prompt.args = {"-e", elevated_hosts_write_script(box.paths().hosts_file, staged, user)};
    return run_process(prompt);
  }
};

TEST(ElevatedHostsWriteScript, RefusesAStagedFileThatIsNotTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  struct Case {
    const char* name;
    std::function<void(UsersStagedText&)> arrange;
  };
  const Case cases[] = {
      {"a second name of a root-only file",
       [](UsersStagedText& t) { ASSERT_EQ(::link(t.secret.c_str(), t.staged.c_str()), 0); }},
      {"a file of root's", [](UsersStagedText& t) { ASSERT_TRUE(write_file_atomic(t.staged, t.text).ok()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsersStagedText t;
    c.arrange(t);
    auto ran = t.run_script();
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(ran->success()) << ran->stderr_text;
    EXPECT_EQ(ran->stdout_text, "velmorrane-hosts-refused staged notyours 0 " + t.staged.string());
    EXPECT_EQ(t.box.hosts(), OLD_TEXT);
    EXPECT_EQ(names_in(t.box.paths().hosts_file.parent_path()), std::vector<std::string>{"hosts"});
  }
}

#ifdef RENAME_EXCHANGE
// The user racing the administrator's command: two names exchanged over and
// over (every 100 µs, for at most two minutes) while this lives.
class NameExchanger {
 public:
  NameExchanger(fs::path a, fs::path b)
      : thread_([this, a = std::move(a), b = std::move(b)] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
          while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
        }) {}
  ~NameExchanger() {
    stop_ = true;
    thread_.join();
  }
  NameExchanger(const NameExchanger&) = delete;
  NameExchanger& operator=(const NameExchanger&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
#endif

// The user exchanges the staged file with its own link to a root-only file,
// over and over, while the administrator's command runs.
TEST(ElevatedHostsWriteScript, AnExchangeOfTheStagedFileNeverHandsOverRootOnlyText) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
#ifndef RENAME_EXCHANGE
  GTEST_SKIP() << "exchanging two names needs renameat2";
#else
  UsersStagedText t;
  t.stage_as_user();
  const fs::path link = t.folder / "swap";
  fs::create_symlink(t.secret, link);
  ASSERT_EQ(::lchown(link.c_str(), t.user, t.user), 0);

  int copied = 0;
  NameExchanger exchanger(t.staged, link);
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    // The command may also stop short (a name that changed between two
    // looks at it) and write nothing.
    auto ran = t.run_script();
    ASSERT_TRUE(ran.ok()) << ran.error();
    const std::string hosts = t.box.hosts();
    EXPECT_EQ(hosts.find(t.secret_text), std::string::npos);
    if (hosts == t.text) {
      ++copied;
    } else {
      EXPECT_EQ(hosts, OLD_TEXT) << ran->stdout_text;
    }
    t.box.write_hosts(OLD_TEXT);
  }
  RecordProperty("copied", copied);
#endif
}

// The user's own staged text, exchanged over and over with a socket while
// the administrator's command runs: whichever the command finds, it copies
// the text or refuses the socket by its kind, and never stops without
// saying why (which the user would read as a declined prompt).
TEST(ElevatedHostsWriteScript, AStagedFileTurnedIntoASocketIsRefusedByItsKind) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
#ifndef RENAME_EXCHANGE
  GTEST_SKIP() << "exchanging two names needs renameat2";
#else
  UsersStagedText t;
  t.stage_as_user();
  const fs::path socket_path = t.folder / "socket";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  ASSERT_EQ(::lchown(socket_path.c_str(), t.user, t.user), 0);

  NameExchanger exchanger(t.staged, socket_path);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    auto ran = t.run_script();
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(ran->success()) << ran->stderr_text;
    const std::string hosts = t.box.hosts();
    if (ran->stdout_text.empty()) {
      EXPECT_EQ(hosts, t.text);
    } else {
      // The socket, or the file again by the time a name that did not open
      // was looked at once more.
      EXPECT_THAT(ran->stdout_text,
                  ::testing::AnyOf("velmorrane-hosts-refused staged kind s " + t.staged.string(),
                                   "velmorrane-hosts-refused staged kind - " + t.staged.string()));
      EXPECT_EQ(hosts, OLD_TEXT);
    }
    EXPECT_EQ(names_in(t.box.paths().hosts_file.parent_path()), std::vector<std::string>{"hosts"});
    t.box.write_hosts(OLD_TEXT);
  }
#endif
}

// The hosts file is read back whole by the installer, within
// MAX_HOSTS_FILE_BYTES: a staged text larger than that is refused, and the
// hosts file and its folder stay as they were.
TEST(WriteHostsFileElevated, RefusesATextLargerThanTheInstallerReadsBack) {
  for (const std::size_t size : {MAX_HOSTS_FILE_BYTES, MAX_HOSTS_FILE_BYTES + 1}) {
    SCOPED_TRACE(size);
    HostsSandbox box;
    box.write_hosts(OLD_TEXT);
    const std::string text(size, '#');
    auto done = write_hosts_file_elevated(text, box.paths());
    if (size <= MAX_HOSTS_FILE_BYTES) {
      ASSERT_TRUE(done.ok()) << done.error();
      EXPECT_EQ(box.hosts().size(), size);
    } else {
      ASSERT_FALSE(done.ok());
      const std::string opening = "Left " + box.paths().hosts_file.string() +
                                  " unchanged: the new text staged at " +
                                  (box.temp_dir() / "velmorrane-hosts-").string();
      EXPECT_EQ(done.error().rfind(opening, 0), 0u) << done.error();
      EXPECT_TRUE(ends_with(done.error(), " holds more than " + std::to_string(MAX_HOSTS_FILE_BYTES) +
                                              " bytes, the most the installer reads from a hosts file."))
          << done.error();
      EXPECT_EQ(box.hosts(), OLD_TEXT);
    }
    EXPECT_EQ(names_in(box.paths().hosts_file.parent_path()), std::vector<std::string>{"hosts"});
    EXPECT_TRUE(box.temp_files().empty());
  }
}

// What no other account can change is written as before: the file's own
// folder root's and closed to others, even when the way there passes through
// a shared folder (where no one may rename an entry of root's), or through a
// link to a folder and then "..", which leads up from where the link points,
// not back to the link's folder. The file itself is replaced by name in that
// folder, so whoever owns it and whatever its mode, nothing can turn the
// write elsewhere: it keeps both, as the tools that manage it set them.
TEST(WriteHostsFileElevated, WritesWhereNoOtherAccountCanRedirectTheWrite) {
  struct Case {
    const char* name;
    const char* shared;          // made 1777 below the box, or null
    const char* folder_link[2];  // link, the folder it names (below the box), or nulls
    const char* hosts_link;      // what the hosts file links to, below the box, or null: the file itself
    const char* written;
    const char* untouched;
    mode_t mode = 0644;  // the written file's, before and after
    uid_t owner = 0;     // likewise
  };
  const Case cases[] = {
      {"through a shared folder",
       "shared",
       {nullptr, nullptr},
       "shared/own/hosts.managed",
       "shared/own/hosts.managed",
       nullptr},
      {"up from where a folder link points",
       nullptr,
       {"up/to-deeper", "up/own/deeper"},
       "up/to-deeper/../hosts.managed",
       "up/own/hosts.managed",
       "up/hosts.managed"},
      {"a world-writable file of root's", nullptr, {nullptr, nullptr}, nullptr, "etc/hosts", nullptr, 0666},
      {"another account's file",
       nullptr,
       {nullptr, nullptr},
       nullptr,
       "etc/hosts",
       nullptr,
       0644,
       OTHER_ACCOUNT},
      {"another account's world-writable file behind a link",
       nullptr,
       {nullptr, nullptr},
       "tool/hosts.managed",
       "tool/hosts.managed",
       nullptr,
       0646,
       OTHER_ACCOUNT},
  };
  const std::string text = "127.0.0.1 localhost\n127.0.0.1 a.localhost\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != 0 && ::geteuid() != 0) continue;  // giving a file away needs root
    HostsSandbox box;
    const fs::path written = box.root() / c.written;
    fs::create_directories(written.parent_path());
    ASSERT_TRUE(write_file_atomic(written, OLD_TEXT).ok());
    ASSERT_EQ(::chown(written.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(written.c_str(), c.mode), 0);
    if (c.untouched != nullptr) {
      ASSERT_TRUE(write_file_atomic(box.root() / c.untouched, OLD_TEXT).ok());
    }
    if (c.shared != nullptr) {
      ASSERT_EQ(::chmod((box.root() / c.shared).c_str(), 01777), 0);
    }
    if (c.folder_link[0] != nullptr) {
      fs::create_directories(box.root() / c.folder_link[1]);
      fs::create_symlink(box.root() / c.folder_link[1], box.root() / c.folder_link[0]);
    }
    if (c.hosts_link != nullptr) fs::create_symlink(box.root() / c.hosts_link, box.paths().hosts_file);

    auto done = write_hosts_file_elevated(text, box.paths());
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(read_file(written).value_or("<unreadable>"), text);
    struct stat st {};
    ASSERT_EQ(::lstat(written.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.owner);
    if (c.untouched != nullptr) {
      EXPECT_EQ(read_file(box.root() / c.untouched).value_or(""), OLD_TEXT);
    }
    EXPECT_EQ(names_in(written.parent_path()).size(), c.folder_link[0] ? 2u : 1u) << "a copy left behind";
  }
}

TEST(WriteHostsFileElevated, DeclinedPromptLeavesTheFileAndNoStagingCopy) {
  HostsSandbox box;
  box.write_hosts("old\n");
  ScopedEnv decline("VELMORRANE_TEST_OSASCRIPT_DECLINE", "1");

  auto done = write_hosts_file_elevated("new\n", box.paths());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), APPROVAL);
  EXPECT_EQ(box.hosts(), "old\n");
  EXPECT_TRUE(box.temp_files().empty());
}

TEST(WriteHostsFileElevated, FailedCopyCountsAsMissingApproval) {
  HostsSandbox box;  // no hosts file at all: the copy of it fails
  auto done = write_hosts_file_elevated("new\n", box.paths());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), APPROVAL);
  EXPECT_FALSE(std::filesystem::exists(box.paths().hosts_file));
  EXPECT_TRUE(names_in(box.paths().hosts_file.parent_path()).empty()) << "the new copy is left behind";
}

TEST(WriteHostsFileElevated, ReportsWhenThePromptCannotStart) {
  HostsSandbox box;
  box.write_hosts("old\n");
  std::filesystem::remove(box.paths().osascript);

  auto done = write_hosts_file_elevated("new\n", box.paths());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Failed to run elevated hosts update: No such file or directory");
  EXPECT_EQ(box.hosts(), "old\n");
  EXPECT_TRUE(box.temp_files().empty());
}

TEST(WriteHostsFileElevated, ReportsWhenTheStagingCopyCannotBeWritten) {
  HostsSandbox box;
  box.write_hosts("old\n");
  ScopedEnv tmpdir("TMPDIR", (box.root() / "missing").string());

  auto done = write_hosts_file_elevated("new\n", box.paths());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().rfind("Failed to stage hosts file: ", 0), 0u) << done.error();
  EXPECT_EQ(box.hosts(), "old\n");
}

// The stand-in must never let a test write outside its sandbox, and takes
// no script but the hosts update.
TEST(OsascriptStandIn, RefusesOtherScriptsAndHostsPathsOutsideTheSandbox) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velm-outside-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::filesystem::path outside = tmpl;
  ASSERT_TRUE(write_file_atomic(outside / "hosts", "outside\n").ok());
  ASSERT_TRUE(write_file_atomic(outside / "staged", "evil\n").ok());
  HostsSandbox box;

  const std::string copy = elevated_hosts_write_script(outside / "hosts", outside / "staged", ::getuid());
  std::string extended = copy;
  extended.insert(extended.rfind("\" with administrator privileges"), "\\nrm -rf /tmp/x");
  const std::string hosts = (outside / "hosts").string();
  const std::vector<std::vector<std::string>> refused = {
      {"-e", copy},
      {"-e", extended},
      {"-e", "display dialog \"hi\""},
      {"-e", "do shell script \"rm -rf '" + hosts + "'\" with administrator privileges"},
      {copy},
  };
  for (const auto& args : refused) {
    ProcessSpec prompt;
    prompt.program = box.paths().osascript.string();
    prompt.args = args;
    auto ran = run_process(prompt);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran->exit_code, 2) << args.back();
    if (args == refused.front()) {
      EXPECT_NE(ran->stderr_text.find("hosts path outside the sandbox"), std::string::npos)
          << ran->stderr_text;
    }
  }
  EXPECT_EQ(read_file(outside / "hosts").value_or(""), "outside\n");
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace velmorrane::self_hosted
