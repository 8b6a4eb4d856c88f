// Path text rules and the user's folders, with no file read except the
// user-dirs list in a temporary configuration folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "velmorrane/shell/operations/paths.hpp"

namespace velmorrane::shell {
namespace {

// Checks the rules for path text, the lookup of the user's folders and the bundle type read from a
// program's location. The path functions are compared as plain text, with rows giving the expected
// result for each input. The folder test passes in a reader over a fixed map instead of the real
// environment, and writes a small user-dirs list for the lookup to find. The directories found
// that way then feed the lookup of base directories by name.
TEST(ShellOperationsPaths, TextRules) {
  struct Row {
    std::string path;
    std::string normalized, dirname, basename, extname;
  };
  // Dirname and basename work on the normalized text, so "a//b/./c/" ends in "c" despite its
  // trailing slash. The parent of "../.." is one more step up, not "..". An extension is given
  // without its dot, and neither a leading dot (".profile") nor a trailing one ("name.") makes
  // one.
  const std::vector<Row> rows = {
      {"", ".", ".", ".", ""},
      {"/", "/", "/", "", ""},
      {"/a/b/c.txt", "/a/b/c.txt", "/a/b", "c.txt", "txt"},
      {"a//b/./c/", "a/b/c", "a/b", "c", ""},
      {"/../x", "/x", "/", "x", ""},
      {"../../x/..", "../..", "../../..", "..", ""},
      {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", "gz"},
      {"~/.profile", "~/.profile", "~", ".profile", ""},
      {"name.", "name.", ".", "name.", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(normalize_path(r.path), r.normalized) << r.path;
    EXPECT_EQ(path_dirname(r.path), r.dirname) << r.path;
    EXPECT_EQ(path_basename(r.path), r.basename) << r.path;
    EXPECT_EQ(path_extname(r.path), r.extname) << r.path;
  }
  // The empty part is skipped and "../c" cancels "b", which leaves "a/c".
  EXPECT_EQ(join_paths({"a", "", "b/", "../c"}), "a/c");
  EXPECT_EQ(join_paths({"/a", "/b"}), "/a/b") << "joining never restarts at an absolute part";
  EXPECT_EQ(resolve_paths({"a", "/b", "c/../d"}, "/cwd"), "/b/d") << "the last absolute part wins";
  EXPECT_EQ(resolve_paths({"a", ".."}, "/cwd"), "/cwd");
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
  EXPECT_FALSE(path_is_absolute(""));
}

TEST(ShellOperationsPaths, AFolderJoinedWithARelativePathStaysInside) {
  struct Row {
    std::string relative;
    std::optional<std::string> joined;
  };
  // What counts is where the path ends up: "a/../b" steps back but stays inside, while
  // "a/../../etc/passwd" climbs one level too far. An absolute path is refused outright, not
  // placed under the base as join_paths would do.
  const std::vector<Row> rows = {{"logs/today.txt", "/base/logs/today.txt"},
                                 {"a/../b", "/base/b"},
                                 {"", "/base"},
                                 {"..", std::nullopt},
                                 {"a/../../etc/passwd", std::nullopt},
                                 {"/etc/passwd", std::nullopt}};
  for (const auto& r : rows) {
    auto joined = join_under("/base", r.relative);
    // Turns the result into an optional, so a refusal and a joined path go through the same
    // comparison.
    EXPECT_EQ(joined ? std::optional<std::string>(*joined) : std::nullopt, r.joined) << r.relative;
  }
}

EnvironmentReader env_of(std::map<std::string, std::string> values) {
  // The map is captured by value, so the reader stays valid after env_of returns. A name that is
  // not in it gives no value, which differs from an empty one.
  return [values](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

TEST(ShellOperationsPaths, XdgFoldersFromTheEnvironmentTheUserDirsListAndDefaults) {
  auto root = std::filesystem::path(testing::TempDir()) / "xdg-paths";
  // Clears what an earlier run may have left in the temporary folder.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the list is read.
  std::ofstream(root / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                    << "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                                    << "XDG_VIDEOS_DIR=\"relative/videos\"\n"
                                                    << "XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\n";
  // HOME ends in a slash on purpose; the folders below must come out without a doubled one.
  auto dirs = platform_directories(env_of({{"HOME", "/home/u/"},
                                           {"XDG_CONFIG_HOME", (root / "config").string()},
                                           {"XDG_CACHE_HOME", "relative/cache"},
                                           {"XDG_PICTURES_DIR", "/pics"},
                                           {"TMPDIR", "/var/tmp"}}));
  ASSERT_TRUE(dirs) << dirs.error();
  EXPECT_EQ(dirs->home, "/home/u");
  EXPECT_EQ(dirs->config, (root / "config").string());
  EXPECT_EQ(dirs->data, "/home/u/.local/share");
  EXPECT_EQ(dirs->cache, "/home/u/.cache") << "a relative XDG value is ignored";
  EXPECT_EQ(dirs->log, "/home/u/.local/state");
  EXPECT_EQ(dirs->temp, "/var/tmp");
  EXPECT_EQ(dirs->document, "/home/u/Dokumente");
  EXPECT_EQ(dirs->audio, "/srv/music");
  EXPECT_EQ(dirs->video, "/home/u/Videos") << "a relative entry in the list is ignored";
  EXPECT_EQ(dirs->desktop, "/home/u/Desktop") << "an escaped entry is not interpreted";
  EXPECT_EQ(dirs->picture, "/pics") << "the environment comes before the list";
  EXPECT_EQ(dirs->download, "/home/u/Downloads");

  EXPECT_EQ(*base_directory("app_config", *dirs, "app.test", "/res"), root.string() + "/config/app.test");
  EXPECT_EQ(*base_directory("app_log", *dirs, "app.test", "/res"), "/home/u/.local/state/app.test");
  EXPECT_EQ(*base_directory("resource", *dirs, "app.test", "/res"), "/res");
  EXPECT_FALSE(base_directory("attic", *dirs, "app.test", "/res"));
  // Every name the program lists must resolve, so a name added to the list without a matching
  // folder fails here.
  for (const auto& name : base_directory_names())
    EXPECT_TRUE(base_directory(name, *dirs, "app.test", "/res")) << name;

  // Without an absolute HOME the whole lookup fails instead of returning some of the folders.
  EXPECT_FALSE(platform_directories(env_of({})));
  EXPECT_FALSE(platform_directories(env_of({{"HOME", "relative"}})));
}

TEST(ShellOperationsPaths, BundleTypeFromWhereTheProgramLives) {
  // The "Contents/MacOS" folders alone are not enough: the last path has them but no ".app" folder
  // above, and gives no type.
  EXPECT_EQ(bundle_type_of("/Applications/Velmorrane.app/Contents/MacOS/velmorrane-explorer"), "app");
  EXPECT_EQ(bundle_type_of("/work/build/apps/velmorrane-explorer/velmorrane-explorer"), std::nullopt);
  EXPECT_EQ(bundle_type_of("/x/Contents/MacOS/program"), std::nullopt);
}

}  // namespace
}  // namespace velmorrane::shell
