#include "self_hosted/elevation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hosts_sandbox.hpp"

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

  const std::string hosts = (outside / "hosts").string();
  const std::string copy = "do shell script \"t=$(mktemp '" +
                           (outside / ".velmorrane-hosts.XXXXXX").string() + "') && cp -p '" + hosts +
                           "' \\\"$t\\\" && cat '" + (outside / "staged").string() +
                           "' > \\\"$t\\\" && mv -f \\\"$t\\\" '" + hosts +
                           "' || { rm -f \\\"$t\\\"; exit 1; }\" with administrator privileges";
  const std::vector<std::vector<std::string>> refused = {
      {"-e", copy},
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
