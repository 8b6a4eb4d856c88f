#include "velmorrane/base/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <fstream>

#include "process_test_support.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/process_child.hpp"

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

// A bound keeps the start of each stream; the child still writes all of it
// and ends normally.
TEST(RunProcess, BoundedOutputKeepsTheStartOfEachStream) {
  ProcessSpec req;
  req.max_output_bytes = 5;
  auto out = sh("printf 'abcdefgh'; head -c 1000000 /dev/zero; printf '123456789' >&2; echo done >&2", req);
  EXPECT_EQ(out.stdout_text, "abcde");
  EXPECT_EQ(out.stderr_text, "12345");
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
  ProcessSpec lookup{"velmorrane-probe", {"one", "two words"}, {{"PATH", dir.path().string()}},
                     std::nullopt,       std::nullopt,         std::nullopt};
  auto found = run_process(lookup);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->stdout_text, "probe one two words\n");
}

TEST(RunProcess, ShellCharactersInArgumentsStayLiteral) {
  ProcessSpec req{"/bin/echo", {"$(touch /tmp/never)", "a;b", "*"}, {}, std::nullopt, std::nullopt,
                  std::nullopt};
  auto out = run_process(req);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "$(touch /tmp/never) a;b *\n");
}

TEST(RunProcess, FailingPollKillsAndReapsTheChildAndReportsAFailure) {
  ProcessSpec req;
  req.program = "/bin/sh";
  req.args = {"-c", "echo started; exec sleep 30"};
  auto child = process_child::start(req, process_child::Streams::Capture);
  ASSERT_TRUE(child) << child.error();
  const pid_t pid = child->pid;
  auto failing_poll = [](pollfd*, nfds_t, int) -> int {
    errno = ENOMEM;
    return -1;
  };
  auto out = process_child::pump(*child, req, failing_poll);
  ASSERT_FALSE(out) << "a child whose output could not be waited for was reported as " << out->status_text();
  EXPECT_NE(out.error().find("Cannot allocate memory"), std::string::npos) << out.error();
  // Reaped: the pid no longer names a process, not even a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(OsSeam, PipesAndSocketsAreClosedInStartedPrograms) {
  auto pipe = base::open_cloexec_pipe();
  ASSERT_TRUE(pipe) << pipe.error();
  process_child::Fd read_end(pipe->read_end), write_end(pipe->write_end);
  auto socket = base::open_socket(AF_INET, SOCK_STREAM, true);
  ASSERT_TRUE(socket) << socket.error();
  process_child::Fd socket_fd(*socket);
  EXPECT_NE(::fcntl(socket_fd.get(), F_GETFL) & O_NONBLOCK, 0);
  // A started program sees none of the three descriptors.
  const std::string fds = std::to_string(read_end.get()) + " " + std::to_string(write_end.get()) + " " +
                          std::to_string(socket_fd.get());
  auto out = sh("for fd in " + fds + "; do if [ -e /dev/fd/$fd ]; then echo open $fd; fi; done");
  EXPECT_EQ(out.stdout_text, "");

  auto program = base::executable_path();
  ASSERT_TRUE(program) << program.error();
  EXPECT_TRUE(program->is_absolute());
  EXPECT_EQ(program->filename(), "velmorrane-unit-tests");
}

}  // namespace
}  // namespace velmorrane
