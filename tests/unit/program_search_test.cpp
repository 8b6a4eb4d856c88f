#include <gtest/gtest.h>

#include "engine_scratch.hpp"
#include "process_test_support.hpp"
#include "self_hosted/platform.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::free_loopback_port;
using testing::LoopbackListener;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_text;
namespace fs = std::filesystem;

TEST(PortInUse, PortBoundByAnotherProgramIsTaken) {
  LoopbackListener listener;
  EXPECT_TRUE(port_in_use(listener.port));
}

TEST(PortInUse, FreePortIsFreeAndStaysFree) {
  const std::uint16_t port = free_loopback_port();
  EXPECT_FALSE(port_in_use(port));
  EXPECT_FALSE(port_in_use(port));  // the probe itself left nothing bound
}

TEST(PushUniqueBinDir, ComparesPathComponents) {
  struct Case {
    std::vector<fs::path> listed;
    std::string added;
    std::vector<fs::path> expected;
  };
  const Case cases[] = {
      {{}, "", {}},
      {{"/usr/bin"}, "/usr/bin/", {"/usr/bin"}},
      {{"/usr/bin/"}, "/usr/bin", {"/usr/bin/"}},
      {{"/usr/bin"}, "/usr//bin", {"/usr/bin"}},
      {{"/usr/bin"}, "/usr/sbin", {"/usr/bin", "/usr/sbin"}},
      {{"/usr/bin"}, "/usr/bin/x", {"/usr/bin", "/usr/bin/x"}},
  };
  for (const auto& c : cases) {
    auto dirs = c.listed;
    push_unique_bin_dir(dirs, c.added);
    EXPECT_EQ(dirs, c.expected) << "adding '" << c.added << "'";
  }
}

TEST(ExtraExecutableDirs, OrderAndDeduplication) {
  ScratchDir scratch;
  auto sys = scratch.system();
  write_text(sys.etc_paths, "  /usr/bin \r\n/bin\n\n/opt/tools/\n");
  write_text(sys.etc_paths_d / "tools",
             "/opt/tools\n/opt/extra\n" + (sys.homebrew_prefix / "opt/postgresql@16/bin").string() + "\n");
  fs::create_directories(sys.etc_paths_d / "a-folder");  // unreadable as a file: skipped
  // Neither waited on nor read whole: skipped.
  for (const auto& hostile : velmorrane::testing::fifo_and_huge_file(1024 * 1024))
    hostile.make(sys.etc_paths_d / ("hostile " + hostile.name));

  const auto& brew = sys.homebrew_prefix;
  const auto& local = sys.usr_local;
  std::vector<fs::path> expected{brew / "bin",
                                 local / "bin",
                                 "/usr/bin",
                                 "/bin",
                                 "/opt/tools/",
                                 "/opt/extra",
                                 brew / "opt/postgresql@16/bin",
                                 brew / "opt/postgresql@16/bin",
                                 brew / "opt/postgresql@17/bin",
                                 brew / "opt/postgresql/bin",
                                 local / "opt/postgresql@16/bin",
                                 local / "opt/postgresql@17/bin",
                                 local / "opt/postgresql/bin"};
  EXPECT_EQ(extra_executable_dirs(sys), expected);
}

TEST(ExtraExecutableDirs, MissingFilesCountAsEmpty) {
  ScratchDir scratch;
  auto dirs = extra_executable_dirs(scratch.system());
  ASSERT_EQ(dirs.size(), 8u);
  EXPECT_EQ(dirs.back(), scratch.system().usr_local / "opt/postgresql/bin");
}

class FindExecutable : public ::testing::Test {
 protected:
  ScratchDir scratch;
  SystemPaths sys = scratch.system();
  fs::path a = scratch.path() / "a";
  fs::path b = scratch.path() / "b";

  void put(const fs::path& dir, const std::string& name = "tool") { write_text(dir / name, "x"); }
};

TEST_F(FindExecutable, PathEntriesInOrderBeforeExtraFolders) {
  put(b);
  put(sys.homebrew_prefix / "bin");
  ScopedEnv path("PATH", a.string() + ":" + b.string());
  EXPECT_EQ(find_executable("tool", sys), b / "tool");
  put(a);
  EXPECT_EQ(find_executable("tool", sys), a / "tool");
}

TEST_F(FindExecutable, FallsBackToExtraFoldersWhenPathUnsetOrInvalid) {
  put(sys.usr_local / "bin");
  put(scratch.path() / "listed", "other");
  write_text(sys.etc_paths, (scratch.path() / "listed").string() + "\n");
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>("\xff")}) {
    ScopedEnv path("PATH", value);
    EXPECT_EQ(find_executable("tool", sys), sys.usr_local / "bin" / "tool");
    EXPECT_EQ(find_executable("other", sys), scratch.path() / "listed" / "other");
    EXPECT_EQ(find_executable("missing", sys), std::nullopt);
  }
}

TEST_F(FindExecutable, OnlyRegularFilesCountAndLinksAreFollowed) {
  fs::create_directories(a / "tool");  // a folder named like the program
  put(b, "real");
  fs::create_symlink(b / "real", b / "tool");
  fs::create_symlink(b / "nowhere", b / "dangling");
  ScopedEnv path("PATH", a.string() + ":" + b.string());
  EXPECT_EQ(find_executable("tool", sys), b / "tool");
  EXPECT_EQ(find_executable("dangling", sys), std::nullopt);
}

TEST_F(FindExecutable, EmptyAndRelativeEntriesNeverFindTheCurrentFolder) {
  put(a);
  put(a / "sub");
  auto old_cwd = fs::current_path();
  fs::current_path(a);
  for (const char* value : {"", ":", "sub", ".", "./sub"}) {
    ScopedEnv path("PATH", value);
    EXPECT_EQ(find_executable("tool", sys), std::nullopt) << "PATH='" << value << "'";
  }
  fs::current_path(old_cwd);
}

}  // namespace
}  // namespace velmorrane::self_hosted
