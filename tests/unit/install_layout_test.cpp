#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "install_root_fixture.hpp"
#include "self_hosted/manifests.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::self_hosted {
namespace {

using namespace velmorrane::test_support;
namespace fs = std::filesystem;

// A resources folder next to an install root, both in one temporary folder.
struct StagingFixture {
  TempDir dir;
  fs::path resources = dir.path() / "bundled";
  fs::path root = dir.path() / "home" / ".velmorrane";
  InstallLayout layout = install_layout(root);

  void add_program(const fs::path& relative, std::string_view text) {
    write_text(resources / relative, text);
    ::chmod((resources / relative).c_str(), 0755);
  }
};

TEST(StageBundledArtifacts, CopiesWebProgramsAndExtraEdgeFiles) {
  StagingFixture f;
  write_text(f.resources / "web" / "index.html", "<html></html>");
  write_text(f.resources / "web" / "assets" / "app.js", "js");
  f.add_program("bin/velmorrane-gateway", "#!/bin/sh\n");
  write_text(f.resources / "edge" / "Caddyfile", "bundled edge configuration");
  write_text(f.resources / "edge" / "snippets" / "headers.conf", "headers");
  write_text(f.resources / "edge" / "mime.types", "types");
  write_text(f.layout.caddyfile, "generated");
  write_text(f.layout.web / "old.html", "from an earlier installation");

  ASSERT_TRUE(stage_bundled_artifacts(f.root, f.resources).ok());
  EXPECT_EQ(read_text(f.layout.web / "index.html"), "<html></html>");
  EXPECT_EQ(read_text(f.layout.web / "assets" / "app.js"), "js");
  EXPECT_EQ(read_text(f.layout.web / "old.html"), "from an earlier installation");
  EXPECT_EQ(file_mode(f.layout.bin / "velmorrane-gateway"), 0755u);
  EXPECT_EQ(read_text(f.layout.caddyfile), "generated");
  EXPECT_EQ(read_text(f.layout.edge / "snippets" / "headers.conf"), "headers");
  EXPECT_EQ(read_text(f.layout.edge / "mime.types"), "types");
  // No temporary copies left beside the staged files.
  for (const auto& entry : fs::recursive_directory_iterator(f.root))
    EXPECT_EQ(entry.path().filename().string().find(".staging-"), std::string::npos) << entry.path();

  // Again over the same layout: replaced, nothing removed.
  write_text(f.resources / "web" / "index.html", "<html>v2</html>");
  ASSERT_TRUE(stage_bundled_artifacts(f.root, f.resources).ok());
  EXPECT_EQ(read_text(f.layout.web / "index.html"), "<html>v2</html>");
  EXPECT_EQ(read_text(f.layout.web / "old.html"), "from an earlier installation");
}

TEST(StageBundledArtifacts, MissingPartsAreSkipped) {
  StagingFixture f;
  ASSERT_TRUE(stage_bundled_artifacts(f.root, std::nullopt).ok());
  EXPECT_FALSE(fs::exists(f.root));

  fs::create_directories(f.resources);
  ASSERT_TRUE(stage_bundled_artifacts(f.root, f.resources).ok());
  EXPECT_TRUE(fs::is_directory(f.layout.bin));
  EXPECT_TRUE(fs::is_empty(f.layout.bin));
}

TEST(StageBundledArtifacts, ReplacesAProgramThatIsRunning) {
  StagingFixture f;
  fs::create_directories(f.layout.bin);
  const fs::path running = f.layout.bin / "velmorrane-gateway";
  fs::copy_file("/bin/sleep", running);
  ProcessSpec spec;
  spec.program = running.string();
  spec.args = {"600"};
  auto pid = spawn_detached(spec);
  ASSERT_TRUE(pid.ok()) << pid.error();
  struct Stop {
    pid_t pid;
    ~Stop() { ::kill(pid, SIGKILL); }
  } stop{*pid};

  // The fixture only proves something if writing in place is refused.
  int fd = ::open(running.c_str(), O_WRONLY);
  const int open_error = errno;
  if (fd >= 0) ::close(fd);
  ASSERT_LT(fd, 0);
  ASSERT_EQ(open_error, ETXTBSY);

  f.add_program("bin/velmorrane-gateway", "#!/bin/sh\necho new gateway\n");
  auto staged = stage_bundled_artifacts(f.root, f.resources);
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_EQ(read_text(running), "#!/bin/sh\necho new gateway\n");
  EXPECT_EQ(file_mode(running), 0755u);
}

TEST(CopyDirRecursive, Failures) {
  StagingFixture f;
  auto missing = copy_dir_recursive(f.resources / "nothing", f.dir.path() / "out");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  // A link to a file is followed; a link to a folder cannot be copied.
  write_text(f.resources / "web" / "real" / "page.html", "page");
  fs::create_symlink(f.resources / "web" / "real" / "page.html", f.resources / "web" / "alias.html");
  ASSERT_TRUE(copy_dir_recursive(f.resources / "web", f.dir.path() / "out").ok());
  EXPECT_FALSE(fs::is_symlink(f.dir.path() / "out" / "alias.html"));
  EXPECT_EQ(read_text(f.dir.path() / "out" / "alias.html"), "page");

  fs::create_directory_symlink(f.resources / "web" / "real", f.resources / "web" / "linked");
  auto folder_link = copy_dir_recursive(f.resources / "web", f.dir.path() / "out2");
  ASSERT_FALSE(folder_link.ok());
  EXPECT_EQ(folder_link.error(), "Is a directory");
}

}  // namespace
}  // namespace velmorrane::self_hosted
