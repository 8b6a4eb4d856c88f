#include "velmorrane/base/own_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "process_test_support.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane {
namespace {

namespace fs = std::filesystem;
using velmorrane::testing::TempDir;

mode_t lmode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

struct ReadRow {
  std::string name;
  std::function<void(const fs::path&)> make;
  std::string outcome;  // the text, or "error: " and the message
};

// What either reader does whatever the size: a link is followed, and what is
// no regular file is refused.
std::vector<ReadRow> rows_of_any_size() {
  return {
      {"a link to a regular file",
       [](const fs::path& p) {
         ASSERT_TRUE(write_file_atomic(p.string() + ".real", "linked"));
         fs::create_symlink(p.string() + ".real", p);
       },
       "linked"},
      {"missing", [](const fs::path&) {}, "error: No such file or directory"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "error: Is a directory"},
      // Opening a FIFO for reading would wait for a writer that never comes.
      {"a FIFO", testing::make_fifo, "error: not a regular file"},
  };
}

void expect_reads(std::vector<ReadRow> rows,
                  const std::function<Result<std::string>(const fs::path&)>& read) {
  for (const auto& more : rows_of_any_size()) rows.push_back(more);
  for (const auto& row : rows) {
    TempDir dir;
    const auto path = dir / "record.json";
    row.make(path);
    auto text = read(path);
    EXPECT_EQ(text ? *text : "error: " + text.error(), row.outcome) << row.name;
  }
}

std::function<void(const fs::path&)> file_holding(std::string content) {
  return [content](const fs::path& p) { ASSERT_TRUE(write_file_atomic(p, content)); };
}

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileOrTooLargeWithoutWaiting) {
  constexpr std::size_t BOUND = 64;
  expect_reads(
      {
          {"a regular file", file_holding("text"), "text"},
          {"exactly the bound", file_holding(std::string(BOUND, 'x')), std::string(BOUND, 'x')},
          {"one byte over the bound", [](const fs::path& p) { testing::make_sparse_file(p, BOUND + 1); },
           "error: file is larger than 64 bytes"},
          // 2.5 GB read whole would exhaust memory before anything could judge it.
          {"a huge sparse file", [](const fs::path& p) { testing::make_sparse_file(p, 2'500'000'000ull); },
           "error: file is larger than 64 bytes"},
      },
      [](const fs::path& path) { return read_regular_file(path, BOUND); });
}

TEST(ReadRegularFileEnd, KeepsTheLastBytesFromALineStart) {
  constexpr std::size_t BOUND = 16;
  std::string euros;
  for (int i = 0; i < 7; ++i) euros += "\u20ac";
  expect_reads(
      {
          {"a short file", file_holding("ab\ncd"), "ab\ncd"},
          {"exactly the bound", file_holding("0123456789abcde\n"), "0123456789abcde\n"},
          {"the cut falls on a line start", file_holding("old\n0123456789\nabcd\n"), "0123456789\nabcd\n"},
          {"the cut falls inside a line", file_holding("aaaaaaaaaa\nbbbb\ncc\n"), "bbbb\ncc\n"},
          {"a last line longer than the bound", file_holding("aaaaaaaaaa\nbbbbbbbbbbbbbbbbbbbbbbbb"),
           std::string(BOUND, 'b')},
          // 21 bytes of three-byte characters: the kept 16 start inside one.
          {"no line break, the cut inside a character", file_holding(euros), euros.substr(6)},
          {"a huge sparse file", [](const fs::path& p) { testing::make_sparse_file(p, 2'500'000'000ull); },
           std::string(BOUND, '\0')},
      },
      [](const fs::path& path) { return read_regular_file_end(path, BOUND); });
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// The user's links are followed; a mode is set only on the folder the call
// made, so a folder that was there, or that a link leads to, keeps its own.
TEST(OpenOwnFolder, FollowsLinksAndSetsAModeOnlyOnAFolderItMakes) {
  struct Row {
    std::string name;
    // Puts something at base/a/b (or base/a) before the call.
    std::function<void(const fs::path& base, const fs::path& elsewhere)> plant;
    std::string message;  // empty: opened; else the text after base's path
    mode_t mode = 0;      // of a/b, links followed, when opened
  };
  const std::vector<Row> rows = {
      {"nothing there", [](const fs::path&, const fs::path&) {}, "", 0700},
      {"a folder already there",
       [](const fs::path& b, const fs::path&) {
         fs::create_directories(b / "a/b");
         ::chmod((b / "a/b").c_str(), 0755);
       },
       "", 0755},
      {"the last folder a link",
       [](const fs::path& b, const fs::path& elsewhere) {
         fs::create_directories(b / "a");
         fs::create_directory_symlink(elsewhere, b / "a/b");
       },
       "", 0755},
      {"a folder on the way a link",
       [](const fs::path& b, const fs::path& elsewhere) {
         fs::create_directories(b);
         fs::create_directory_symlink(elsewhere, b / "a");
       },
       "", 0700},
      {"a link to nowhere",
       [](const fs::path& b, const fs::path& elsewhere) {
         fs::create_directories(b / "a");
         fs::create_directory_symlink(elsewhere / "gone", b / "a/b");
       },
       "Cannot open the folder {}/a/b: No such file or directory"},
      {"a link to itself",
       [](const fs::path& b, const fs::path&) {
         fs::create_directories(b / "a");
         fs::create_directory_symlink(b / "a/b", b / "a/b");
       },
       "Cannot open the folder {}/a/b: Too many levels of symbolic links"},
      {"a file",
       [](const fs::path& b, const fs::path&) {
         fs::create_directories(b / "a");
         ASSERT_TRUE(write_file_atomic(b / "a/b", "x"));
       },
       "{}/a/b is not a folder"},
      {"a link to a file",
       [](const fs::path& b, const fs::path& elsewhere) {
         fs::create_directories(b / "a");
         ASSERT_TRUE(write_file_atomic(elsewhere / "file", "x"));
         fs::create_symlink(elsewhere / "file", b / "a/b");
       },
       "{}/a/b is not a folder"},
      {"a FIFO",
       [](const fs::path& b, const fs::path&) {
         fs::create_directories(b / "a");
         testing::make_fifo(b / "a/b");
       },
       "{}/a/b is not a folder"},
      {"the base a file",
       [](const fs::path& b, const fs::path&) {
         fs::create_directories(b.parent_path());
         ASSERT_TRUE(write_file_atomic(b, "x"));
       },
       "Cannot create the folder {}: Not a directory"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    const fs::path base = dir / "root";
    const fs::path elsewhere = dir / "shared";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    row.plant(base, elsewhere);
    auto opened = open_own_folder(base, "a/b", MissingFolder::Create, mode_t{0700});
    if (row.message.empty()) {
      ASSERT_TRUE(opened) << row.name << ": " << opened.error();
      EXPECT_EQ(mode_of(base / "a/b"), S_IFDIR | row.mode) << row.name;
    } else {
      ASSERT_FALSE(opened) << row.name;
      std::string message = row.message;
      message.replace(message.find("{}"), 2, base.string());
      EXPECT_EQ(opened.error(), message) << row.name;
    }
    EXPECT_EQ(lmode_of(elsewhere), S_IFDIR | 0755) << row.name;
  }
}

TEST(OpenOwnFolder, TheBaseIsFollowedAndNothingIsMadeWhenAskedNotTo) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "root");
  auto missing = open_own_folder(dir / "root", "edge", MissingFolder::Fail);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Cannot open the folder " + (dir / "root/edge").string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "real/edge"));

  auto made = open_own_folder(dir / "root", "edge", MissingFolder::Create);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(dir / "real/edge"));
  EXPECT_TRUE(open_own_folder(dir / "root", "edge", MissingFolder::Fail));
}

// Where a link at the install root or at one of its folders leads is
// another account's to change unless every link on the way belongs to the
// user or root and every folder on the way, those that hold the links
// included, belongs to the user or root and no group or other account may
// write in it; a shared sticky folder (/tmp) may only be passed through. Run
// as root, the other account is uid 4242.
TEST(OpenOwnFolder, ALinkIsFollowedOnlyIntoFoldersNoOtherAccountMayChange) {
  constexpr uid_t OTHER = 4242;
  struct Folder {
    std::string name;  // below the scratch folder
    mode_t mode;
    uid_t owner = 0;
  };
  struct Link {
    std::string name;  // below the scratch folder
    std::string to;    // as written; "{s}" is the scratch folder
    uid_t owner = 0;
  };
  struct Row {
    std::string name;
    std::vector<Folder> folders;  // from the top; the way ends in the last
    std::string why;              // empty: followed; "{s}" is the scratch folder
    std::vector<Link> links = {};
    std::string via = "";    // the first link on the way, if not the install's own
    std::string where = "";  // the way as far as it was followed, if not the last folder
  };
  const std::vector<Row> rows = {
      {"the user's own folder", {{"t", 0755}}, ""},
      {"the user's own folder below a shared sticky folder", {{"tmp", 01777}, {"tmp/t", 0755}}, ""},
      {"another account's folder", {{"t", 0755, OTHER}}, "{s}/t belongs to uid 4242"},
      {"the user's folder a group may write in", {{"t", 0775}}, "other accounts may write in {s}/t"},
      {"the user's folder everyone may write in", {{"t", 0777}}, "other accounts may write in {s}/t"},
      {"a shared sticky folder itself", {{"t", 01777}}, "other accounts may write in {s}/t"},
      {"the user's folder below another account's",
       {{"up", 0755, OTHER}, {"up/t", 0755}},
       "{s}/up belongs to uid 4242"},
      {"the user's folder below one everyone may write in",
       {{"up", 0777}, {"up/t", 0755}},
       "other accounts may write in {s}/up"},
      {"the user's folder below another account's sticky folder",
       {{"up", 01777, OTHER}, {"up/t", 0755}},
       "{s}/up belongs to uid 4242"},
      {"the user's own link in a shared sticky folder",
       {{"tmp", 01777}, {"Site", 0755}},
       "",
       {{"tmp/vsite", "{s}/Site"}},
       "tmp/vsite"},
      {"another account's link in a shared sticky folder",
       {{"tmp", 01777}, {"Site", 0755}},
       "{s}/tmp/vsite is a link of uid 4242",
       {{"tmp/vsite", "{s}/Site", OTHER}},
       "tmp/vsite",
       "{s}/tmp/vsite"},
      {"the user's link in another account's folder",
       {{"up", 0755, OTHER}, {"Site", 0755}},
       "{s}/up belongs to uid 4242",
       {{"up/l", "{s}/Site"}},
       "up/l",
       "{s}/up/l"},
      {"the user's link in a folder a group may write in",
       {{"up", 0775}, {"Site", 0755}},
       "other accounts may write in {s}/up",
       {{"up/l", "{s}/Site"}},
       "up/l",
       "{s}/up/l"},
      {"a chain of the user's links, through a shared sticky folder and a relative one",
       {{"tmp", 01777}, {"d", 0755}, {"Site", 0755}},
       "",
       {{"d/rel", "../Site"}, {"tmp/a", "{s}/d/rel"}},
       "tmp/a"},
      {"a chain whose second link is another account's",
       {{"tmp", 01777}, {"Site", 0755}},
       "{s}/tmp/b is a link of uid 4242",
       {{"tmp/b", "../Site", OTHER}, {"tmp/a", "b"}},
       "tmp/a",
       "{s}/tmp/b"},
      {"a link back up into a shared sticky folder",
       {{"tmp", 01777}, {"tmp/t", 0755}},
       "other accounts may write in {s}/tmp",
       {{"l", "tmp/t/.."}},
       "l",
       "{s}/tmp"},
  };
  for (const auto& row : rows) {
    // The link as the install root itself, and as one of its folders.
    for (const bool at_root : {true, false}) {
      SCOPED_TRACE(row.name + (at_root ? " (the install root)" : " (a folder of it)"));
      TempDir dir;
      const fs::path scratch = fs::canonical(dir.path()) / "s";
      auto in_scratch = [&](std::string text) {
        if (auto at = text.find("{s}"); at != std::string::npos) text.replace(at, 3, scratch.string());
        return text;
      };
      fs::create_directory(scratch);
      for (const auto& folder : row.folders) {
        const fs::path path = scratch / folder.name;
        fs::create_directory(path);
        ASSERT_EQ(::chmod(path.c_str(), folder.mode), 0);
        ASSERT_EQ(::chown(path.c_str(), folder.owner, folder.owner), 0);
      }
      for (const auto& link : row.links) {
        const fs::path path = scratch / link.name;
        fs::create_directory_symlink(in_scratch(link.to), path);
        ASSERT_EQ(::lchown(path.c_str(), link.owner, link.owner), 0);
      }
      const fs::path target = scratch / row.folders.back().name;
      const fs::path root = dir / "home/.velmorrane";
      fs::create_directories(at_root ? root.parent_path() : root);
      const fs::path link = at_root ? root : root / "web";
      fs::create_directory_symlink(row.via.empty() ? target : scratch / row.via, link);

      auto opened = open_own_folder(root, "web/new", MissingFolder::Create);
      const fs::path made = target / (at_root ? "web/new" : "new");
      if (row.why.empty()) {
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_TRUE(fs::is_directory(made));
      } else {
        ASSERT_FALSE(opened);
        const std::string where = row.where.empty() ? target.string() : in_scratch(row.where);
        EXPECT_EQ(opened.error(),
                  "Not following the link " + link.string() + " to " + where + ": " + in_scratch(row.why));
        EXPECT_TRUE(fs::is_empty(target)) << "nothing is made there";
      }
      EXPECT_EQ(mode_of(target), S_IFDIR | row.folders.back().mode) << "its mode is the user's";
    }
  }
}

// A folder at the install root that no link leads to is used only when it
// could have been made here: the user's or root's, and no group or other
// account may write in it. A link that loops or runs too long is no way.
TEST(OpenOwnFolder, APlainFolderOtherAccountsMayChangeIsNotUsed) {
  struct Row {
    std::string name;
    std::string folder;  // below the install root, "" the root itself
    mode_t mode;
    uid_t owner;
    std::string why;  // "{}" is the folder's path
  };
  const std::vector<Row> rows = {
      {"the root a group may write in", "", 0775, 0, "other accounts may write in {}"},
      {"web a group may write in", "web", 0775, 0, "other accounts may write in {}"},
      {"a folder on the way everyone may write in", "data", 01777, 0, "other accounts may write in {}"},
      {"web of another account", "web", 0755, 4242, "{} belongs to uid 4242"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path root = dir / ".velmorrane";
    const fs::path folder = root / row.folder;
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), row.owner, row.owner), 0);
    const fs::path relative = row.folder == "data" ? "data/blocks" : "web/new";
    auto opened = open_own_folder(root, relative, MissingFolder::Create);
    ASSERT_FALSE(opened);
    const fs::path named = row.folder.empty() ? root : folder;
    std::string why = row.why;
    why.replace(why.find("{}"), 2, named.string());
    EXPECT_EQ(opened.error(), "Not using the folder " + named.string() + ": " + why);
    EXPECT_FALSE(fs::exists(root / relative)) << "nothing is made there";
  }

  TempDir dir;
  const fs::path root = dir / ".velmorrane";
  fs::create_directories(root);
  // Links in a row, each to the next: web, then l1 … l40.
  for (int i = 1; i <= 40; ++i)
    fs::create_directory_symlink("l" + std::to_string(i + 1), dir / ("l" + std::to_string(i)));
  fs::create_directory(dir / "l41");
  fs::create_directory_symlink(dir / "l2", root / "web");
  EXPECT_TRUE(open_own_folder(root, "web", MissingFolder::Fail)) << "40 links are followed";
  fs::remove(root / "web");
  fs::create_directory_symlink(dir / "l1", root / "web");
  auto opened = open_own_folder(root, "web", MissingFolder::Fail);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            "Cannot open the folder " + (root / "web").string() + ": " + os_error_text(ELOOP));
}

// On a Mac the administrators' group (admin) may write in a folder of root's
// (/Applications) and the folder still counts as root's: its members may
// become root anyway. Nothing changes where there is no such group.
TEST(WhyOthersMayChange, TheAdministratorsGroupCountsAsRoot) {
  constexpr gid_t ADMIN = 80;
  struct Row {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::optional<gid_t> administrators;
    std::string why;  // empty: no other account may change it
  };
  const std::vector<Row> rows = {
      {0, ADMIN, 0775, ADMIN, ""},
      {0, ADMIN, 0775, std::nullopt, "other accounts may write in /Applications"},
      {0, 20, 0775, ADMIN, "other accounts may write in /Applications"},
      {0, ADMIN, 0777, ADMIN, "other accounts may write in /Applications"},
      {4242, ADMIN, 0755, ADMIN, "/Applications belongs to uid 4242"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.group) + " " + std::to_string(row.mode));
    struct stat info {};
    info.st_uid = row.owner;
    info.st_gid = row.group;
    info.st_mode = S_IFDIR | row.mode;
    for (const auto role : {FolderRole::PassedThrough, FolderRole::Used})
      EXPECT_EQ(why_others_may_change("/Applications", info, role, row.administrators).value_or(""), row.why);
  }
}

TEST(OpenPrivateAppend, OnlyARegularFileAndNeverWaits) {
  struct Row {
    std::string name;
    std::function<void(const fs::path&)> plant;
    std::string message;  // empty: opened
  };
  const std::vector<Row> rows = {
      {"nothing there", [](const fs::path&) {}, ""},
      {"an older open file", [](const fs::path& p) { ASSERT_TRUE(write_file_atomic_mode(p, "old\n", 0644)); },
       ""},
      // Nobody reads it: opening for writing fails at once instead of waiting.
      {"a FIFO", testing::make_fifo, "not a regular file"},
      {"a link", [](const fs::path& p) { fs::create_symlink(p.string() + ".elsewhere", p); },
       "not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    const auto path = dir / "installer.log";
    row.plant(path);
    auto fd = open_private_append(AT_FDCWD, path);
    if (row.message.empty()) {
      ASSERT_TRUE(fd) << row.name << ": " << fd.error();
      EXPECT_EQ(lmode_of(path), S_IFREG | 0600) << row.name;
    } else {
      ASSERT_FALSE(fd) << row.name;
      EXPECT_EQ(fd.error(), row.message) << row.name;
    }
    EXPECT_FALSE(fs::exists(dir / "installer.log.elsewhere")) << row.name;
  }

  // A FIFO that someone reads opens for writing: it is refused after.
  TempDir dir;
  const auto fifo = dir / "installer.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  base::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.open());
  auto fd = open_private_append(AT_FDCWD, fifo);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error(), "not a regular file");
  EXPECT_EQ(lmode_of(fifo), S_IFIFO | 0644) << "its mode is not touched";
}

}  // namespace
}  // namespace velmorrane
