// The folder browser: roots and sub-folders, on a small folder tree.
#include <gtest/gtest.h>

#include <fstream>

#include "process_test_support.hpp"
#include "triangle/storage_paths.hpp"

namespace velmorrane::installer::storage_paths {
namespace {

namespace fs = std::filesystem;
using velmorrane::testing::ScopedEnv;
using velmorrane::testing::TempDir;

// A "+" after the label stands for `has_children`, so one comparison covers the order, the names
// and the flag.
std::vector<std::string> labels(const std::vector<StoragePathEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.label + (e.has_children ? "+" : ""));
  return out;
}

// The leading dot sorts before the letters, and "Ärger" comes last because its first UTF-8 byte
// lies above ASCII. Hidden folders are listed like others.
TEST(StorageDirChildren, FoldersOnlySortedByLowerCasedLabel) {
  TempDir tree;
  // "Alpha/inner" creates both levels, which gives Alpha its "+". The folder `files_only` gets
  // just a file below and so must stay without one.
  for (const char* dir : {"beta", "Alpha/inner", ".hidden", "Ärger", "alpha2", "files_only"})
    fs::create_directories(tree / dir);
  std::ofstream(tree / "files_only" / "f.txt") << "x";
  std::ofstream(tree / "plain.txt") << "x";
  // A link to a folder counts as a folder and takes its "+" from the target, while a link to a
  // file is left out.
  fs::create_directory_symlink(tree / "Alpha", tree / "link_to_alpha");
  fs::create_symlink(tree / "plain.txt", tree / "link_to_file");

  // Blanks and tabs around the path are trimmed before it is looked up.
  auto children = list_storage_dir_children("  " + tree.path().string() + "\t");
  ASSERT_TRUE(children) << children.error();
  EXPECT_EQ(labels(*children), (std::vector<std::string>{".hidden", "Alpha+", "alpha2", "beta", "files_only",
                                                         "link_to_alpha+", "Ärger"}));
  EXPECT_EQ(children->at(1).path, (tree / "Alpha").string());
  // The comparison is on the dumped text, so the key names, their order and the compact form are
  // all fixed here.
  EXPECT_EQ(storage_path_entries_to_json({children->at(1)}).dump(),
            R"([{"path":")" + (tree / "Alpha").string() + R"(","label":"Alpha","hasChildren":true}])");
}

// Far more items than any listing cut-off: the sub-folders end up behind
// thousands of files in whatever order the system lists them.
TEST(StorageDirChildren, AHugeFolderListsEverySubFolder) {
  TempDir tree;
  std::ofstream(tree / "file") << "x";
  // Hard links give thousands of directory entries without a new file for each. The two calls
  // below bring the single file to 50001 names; ext4 allows 65000 links to a file, which matters
  // if the counts are raised.
  auto fill = [&](const fs::path& dir, int files, int folders) {
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) fs::create_hard_link(tree / "file", dir / ("f" + std::to_string(i)));
    for (int i = 0; i < folders; ++i) fs::create_directory(dir / ("sub" + std::to_string(i)));
  };
  fill(tree / "many", 30000, 5);
  fill(tree / "one", 20000, 1);

  auto many = list_storage_dir_children((tree / "many").string());
  ASSERT_TRUE(many) << many.error();
  EXPECT_EQ(labels(*many), (std::vector<std::string>{"sub0", "sub1", "sub2", "sub3", "sub4"}));
  // For "one", the flag depends on finding a single sub-folder among 20000 files. The plain "file"
  // in the top folder is not listed.
  auto top = list_storage_dir_children(tree.path().string());
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(labels(*top), (std::vector<std::string>{"many+", "one+"}));
}

TEST(StorageDirChildren, WhatIsNotAFolder) {
  TempDir tree;
  std::ofstream(tree / "plain.txt") << "x";
  fs::create_directory(tree / "rel");
  // A relative path never counts, even where it names a folder.
  const fs::path before = fs::current_path();
  fs::current_path(tree.path());
  // "rel" and "./" do name folders from the current directory, so they are refused for being
  // relative. Blank, missing and plain-file paths get the same message.
  for (const std::string& parent : {std::string(""), std::string("   "), (tree / "plain.txt").string(),
                                    (tree / "missing").string(), std::string("rel"), std::string("./")}) {
    auto children = list_storage_dir_children(parent);
    ASSERT_FALSE(children) << parent;
    EXPECT_EQ(children.error(), "Path is not a directory") << parent;
  }
  fs::current_path(before);
}

TEST(StorageRoots, HomeThenVolumesOrTheDiskAlone) {
  TempDir tree;
  fs::create_directories(tree / "home" / "Documents");
  fs::create_directories(tree / "Volumes" / "Data");
  fs::create_directories(tree / "Volumes" / "Backup");
  std::ofstream(tree / "Volumes" / "not-a-volume") << "x";

  {
    ScopedEnv home("HOME", (tree / "home").string());
    auto roots = list_storage_roots(tree / "Volumes");
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].label, "Home");
    EXPECT_TRUE(roots[0].has_children);
    // The test fixes Home as the first entry but not the order of the volumes, so these are sorted
    // before the comparison. The plain file among them is no volume.
    auto volumes = labels(std::vector<StoragePathEntry>(roots.begin() + 1, roots.end()));
    std::sort(volumes.begin(), volumes.end());
    EXPECT_EQ(volumes, (std::vector<std::string>{"Backup", "Data"}));
  }
  {
    // HOME is now one of the volumes. The count falls from three to two: Home, which is Data, and
    // Backup.
    ScopedEnv home("HOME", (tree / "Volumes" / "Data").string());
    auto roots = list_storage_roots(tree / "Volumes");
    EXPECT_EQ(labels(roots)[0], "Home");
    EXPECT_EQ(roots.size(), 2u) << "Data appears once, as Home";
  }
  // Without HOME, both a missing volumes folder and an existing one without sub-folders must fall
  // back to the single root "/".
  for (const auto& volumes : {tree / "missing", tree / "home" / "Documents"}) {
    ScopedEnv home("HOME", std::nullopt);
    auto roots = list_storage_roots(volumes);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].path, "/");
    EXPECT_EQ(roots[0].label, "Macintosh HD");
  }
}

}  // namespace
}  // namespace velmorrane::installer::storage_paths
