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

TEST(WriteHostsFileElevated, ReplacesTheFileThroughAwkwardPathsKeepingItsMode) {
  HostsSandbox box;
  box.write_hosts("127.0.0.1 localhost\n");
  ASSERT_EQ(::chmod(box.paths().hosts_file.c_str(), 0644), 0);

  auto done = write_hosts_file_elevated("127.0.0.1 localhost\n127.0.0.1 it's $a `b`\n", box.paths());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(box.hosts(), "127.0.0.1 localhost\n127.0.0.1 it's $a `b`\n");
  EXPECT_EQ(mode_of(box.paths().hosts_file), 0644u);
  EXPECT_TRUE(box.temp_files().empty());
  EXPECT_FALSE(std::filesystem::exists(box.paths().hosts_file.string() + ".velmorrane-new"));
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

  std::string hosts = (outside / "hosts").string();
  std::string next = hosts + ".velmorrane-new";
  std::string copy = "do shell script \"cp -p '" + hosts + "' '" + next + "' && cat '" +
                     (outside / "staged").string() + "' > '" + next + "' && mv -f '" + next + "' '" + hosts +
                     "'\" with administrator privileges";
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
  }
  EXPECT_EQ(read_file(outside / "hosts").value_or(""), "outside\n");
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace velmorrane::self_hosted
