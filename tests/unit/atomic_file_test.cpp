/*
 * Checks file writes in a real temporary folder: the permission bits the result ends up with, its
 * content, and whether a stray file is left beside it. One helper reads a mode and another lists a
 * folder, so a leftover temporary file shows up as an extra name.
 */
#include "velmorrane/base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "process_test_support.hpp"

namespace velmorrane {
namespace {

using velmorrane::testing::TempDir;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  // An ASSERT needs a void function, so a failed stat is only recorded here and the zeroed struct
  // gives mode 0.
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, ModesOfNewAndReplacedFiles) {
  struct Row {
    std::optional<mode_t> existing;  // mode of an older file, if any
    FileMode mode;
    mode_t expected;
  };
  // The mask can only be read by setting it, so it is set to 0 and put straight back. With a mask
  // of 027, 0644 & ~027 gives 0640.
  const mode_t default_mode = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return 0644 & ~m;
  }();
  const std::vector<Row> rows = {
      {0644, FileMode::Private, 0600},
      {0666, FileMode::Private, 0600},
      {std::nullopt, FileMode::Private, 0600},
      {0640, FileMode::KeepOrDefault, 0640},
      {0604, FileMode::KeepOrDefault, 0604},
      {std::nullopt, FileMode::KeepOrDefault, default_mode},
      // Written anew, never writable by a group or other accounts.
      {0664, FileMode::KeepOrDefault, 0644},
      {0777, FileMode::KeepOrDefault, 0755},
  };
  for (const auto& r : rows) {
    TempDir dir;
    auto path = dir / "file.json";
    if (r.existing) {
      ASSERT_TRUE(write_file_atomic(path, "old old old"));
      // chmod sets the exact bits, whereas the mask could cut a mode such as 0666 given at
      // creation.
      ASSERT_EQ(::chmod(path.c_str(), *r.existing), 0);
    }
    // KeepOrDefault keeps the old bits less group and other write: 0664 & ~022 is 0644, and 0604
    // stays as it is. Private ignores the old mode.
    ASSERT_TRUE(write_file_atomic(path, "new", r.mode));
    EXPECT_EQ(mode_of(path), r.expected) << std::oct << r.existing.value_or(0);
    EXPECT_EQ(*read_file(path), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.json"}) << "no temporary file is left";
  }
}

TEST(AtomicWrite, ExactModeAndFailureLeaveNothingBehind) {
  TempDir dir;
  auto script = dir / "remove.sh";
  ASSERT_TRUE(write_file_atomic_mode(script, "#!/bin/sh\n", 0755));
  EXPECT_EQ(mode_of(script), 0755u);

  // The destination is a folder: the rename fails and the temporary file goes.
  std::filesystem::create_directory(dir / "taken");
  std::filesystem::create_directory(dir / "taken" / "inner");
  auto failed = write_file_atomic(dir / "taken", "x");
  EXPECT_FALSE(failed);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"remove.sh", "taken"}));

  auto missing_dir = write_file_atomic(dir / "nope" / "f", "x");
  ASSERT_FALSE(missing_dir);
  // The error is the system's text alone, without the path.
  EXPECT_EQ(missing_dir.error(), "No such file or directory");
}

TEST(UniqueFile, NeverReusesANameAndIsPrivate) {
  TempDir dir;
  auto a = create_unique_file(dir.path(), "hosts-", "one");
  auto b = create_unique_file(dir.path(), "hosts-", "two");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), dir.path());
  EXPECT_EQ(a->filename().string().rfind("hosts-", 0), 0u);
  EXPECT_EQ(mode_of(*a), 0600u);
  EXPECT_EQ(*read_file(*b), "two");
}

}  // namespace
}  // namespace velmorrane
