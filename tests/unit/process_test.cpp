#include "velmorrane/base/process.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "process_test_support.hpp"

namespace velmorrane {
namespace {

using velmorrane::testing::TempDir;

ProcessOutput sh(const std::string& script, ProcessSpec req = {}) {
  req.program = "/bin/sh";
  req.args = {"-c", script};
  auto out = run_process(req);
  EXPECT_TRUE(out) << out.error();
  return out ? *out : ProcessOutput{};
}

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
  auto out = sh("echo to-out; echo to-err >&2; exit 3");
  EXPECT_EQ(out.stdout_text, "to-out\n");
  EXPECT_EQ(out.stderr_text, "to-err\n");
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_FALSE(out.success());
  EXPECT_EQ(out.status_text(), "exit status 3");
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotStall) {
  // Far more than a pipe holds, on both streams at once.
  auto out = sh("head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2");
  EXPECT_EQ(out.stdout_text.size(), 1000000u);
  EXPECT_EQ(out.stderr_text.size(), 1000000u);
  EXPECT_TRUE(out.success());
}

TEST(RunProcess, FeedsStandardInputOrGivesAnEmptyOne) {
  ProcessSpec with_input;
  with_input.stdin_data = std::string(300000, 'x') + "end";
  EXPECT_EQ(sh("wc -c", with_input).stdout_text.find("300003"), 0u);
  EXPECT_EQ(sh("cat").stdout_text, "");
}

TEST(RunProcess, CannotStartIsAFailureNotAnExitStatus) {
  for (const char* program : {"/nonexistent/velmorrane-tool", "velmorrane-no-such-program-anywhere"}) {
    auto out = run_process({program, {}, {}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(out) << program;
    EXPECT_EQ(out.error(), "No such file or directory");
  }
}

TEST(RunProcess, TimeOutKillsTheChildAndItsChildren) {
  TempDir dir;
  ProcessSpec req;
  req.timeout = std::chrono::milliseconds(200);
  // The grandchild would write the marker if it outlived the time-out.
  auto out = sh("(sleep 2; touch " + (dir / "survived").string() + ") & sleep 30", req);
  EXPECT_TRUE(out.timed_out);
  EXPECT_FALSE(out.success());
  EXPECT_EQ(out.status_text(), "timed out");
  sh("sleep 3");
  EXPECT_FALSE(std::filesystem::exists(dir / "survived"));
}

TEST(RunProcess, EnvironmentChangesSetRemoveAndSteerThePathLookup) {
  TempDir dir;
  ASSERT_EQ(::setenv("VELMORRANE_TEST_INHERITED", "inherited", 1), 0);
  ProcessSpec req;
  req.env = {{"VELMORRANE_TEST_SET", "a value with spaces"}, {"VELMORRANE_TEST_INHERITED", std::nullopt}};
  req.cwd = dir.path();
  auto out = sh("echo \"${VELMORRANE_TEST_SET}|${VELMORRANE_TEST_INHERITED-unset}|$(pwd)\"", req);
  EXPECT_EQ(out.stdout_text, "a value with spaces|unset|" + dir.path().string() + "\n");

  // A bare program name is looked up in the child's PATH.
  auto tool = dir / "velmorrane-probe";
  {
    std::ofstream f(tool);
    f << "#!/bin/sh\necho probe \"$@\"\n";
  }
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  ProcessSpec lookup{"velmorrane-probe", {"one", "two words"}, {{"PATH", dir.path().string()}}, std::nullopt,
                     std::nullopt, std::nullopt};
  auto found = run_process(lookup);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->stdout_text, "probe one two words\n");
}

TEST(RunProcess, ShellCharactersInArgumentsStayLiteral) {
  ProcessSpec req{"/bin/echo", {"$(touch /tmp/never)", "a;b", "*"}, {}, std::nullopt, std::nullopt, std::nullopt};
  auto out = run_process(req);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "$(touch /tmp/never) a;b *\n");
}

}  // namespace
}  // namespace velmorrane
