// The folders the programs make, with mkdir answering as a Mac answers
// (tests/preload/mac_mkdir.cpp, linked into this program): / gives EISDIR, a
// folder that is there EROFS or EACCES, never EEXIST.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "process_test_support.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/own_files.hpp"

namespace velmorrane {
namespace {

namespace fs = std::filesystem;
using velmorrane::testing::ScopedEnv;
using velmorrane::testing::TempDir;

mode_t folder_mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
  return info.st_mode & 07777;
}

TEST(MacMkdirAnswers, FoldersAreMadeAndFoundAsOnAMac) {
  struct Row {
    std::string answer;
    // The logs folder's mode: 0700 when the call made it, the new-folder
    // mode when another program made it first.
    bool logs_made_here;
  };
  for (const Row& row : {Row{"EROFS", true}, Row{"EACCES", true}, Row{"made-then-EACCES", false}}) {
    SCOPED_TRACE(row.answer);
    TempDir dir;
    ScopedEnv tmpdir("TMPDIR", dir.path().string());
    ScopedEnv home("HOME", (dir.path() / "home").string());
    const mode_t umask_was = ::umask(022);
    ScopedEnv answers("VELMORRANE_TEST_MAC_MKDIR", row.answer);

    // The Mac's answers are in force, through libc and the C++ library alike.
    errno = 0;
    EXPECT_EQ(::mkdir("/", 0755), -1);
    EXPECT_EQ(errno, row.answer == "made-then-EACCES" ? EACCES : EISDIR);
    std::error_code ec;
    fs::create_directory(dir.path(), ec);
    EXPECT_TRUE(ec) << "an existing folder is never EEXIST here";

    const fs::path deep = dir.path() / "a/b/c";
    EXPECT_TRUE(make_folders(deep)) << "made";
    EXPECT_TRUE(make_folders(deep)) << "there";
    EXPECT_EQ(folder_mode(deep), NEW_FOLDER_MODE);

    for (int pass = 0; pass < 2; ++pass) {
      auto logs = open_own_folder(dir.path() / "root", "x/logs", MissingFolder::Create, mode_t{0700});
      EXPECT_TRUE(logs) << logs.error();
    }
    EXPECT_EQ(folder_mode(dir.path() / "root/x/logs"), row.logs_made_here ? 0700u : NEW_FOLDER_MODE);

    // The installer's log goes to the install root, not the temporary folder.
    EXPECT_EQ(installer::logging::installer_log_dir(), dir.path() / "home/.velmorrane/logs");
    EXPECT_EQ(folder_mode(dir.path() / "home/.velmorrane/logs"),
              row.logs_made_here ? 0700u : NEW_FOLDER_MODE);

    // What is no folder is still refused by name.
    ASSERT_TRUE(write_file_atomic(dir.path() / "file", "x"));
    auto blocked = make_folders(dir.path() / "file/d");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(),
              "Cannot create the folder " + (dir.path() / "file").string() + ": Not a directory");
    auto below_file = open_own_folder(dir.path(), "file/d", MissingFolder::Create);
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error(), (dir.path() / "file").string() + " is not a folder");
    ::umask(umask_was);
  }
}

}  // namespace
}  // namespace velmorrane
