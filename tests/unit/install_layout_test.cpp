#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "install_root_fixture.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/platform_macos.hpp"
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
  f.add_program("bin/velmorrane-helper", "#!/bin/sh\n");
  // Bundled under a loose umask: the copy is still the user's alone to change.
  ::chmod((f.resources / "bin" / "velmorrane-helper").c_str(), 0775);
  ::chmod((f.resources / "web" / "assets" / "app.js").c_str(), 0666);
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
  EXPECT_EQ(file_mode(f.layout.bin / "velmorrane-helper"), 0755u);
  EXPECT_EQ(file_mode(f.layout.web / "assets" / "app.js"), 0644u);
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
  ProcessSpec call;
  call.program = running.string();
  call.args = {"600"};
  auto pid = spawn_detached(call);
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

// A file larger than one read arrives whole; a FIFO in the bundle is refused
// at once instead of holding the install.
TEST(CopyDirRecursive, LargeFilesWholeFifosRefused) {
  StagingFixture f;
  std::string large(5 * (1 << 20) / 2, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  write_text(f.resources / "bin" / "large", large);
  ASSERT_TRUE(copy_dir_recursive(f.resources / "bin", f.dir.path() / "out").ok());
  EXPECT_TRUE(read_text(f.dir.path() / "out" / "large") == large);

  ASSERT_EQ(::mkfifo((f.resources / "bin" / "pipe").c_str(), 0644), 0);
  auto fifo = copy_dir_recursive(f.resources / "bin", f.dir.path() / "out");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error(), "not a regular file");
  EXPECT_FALSE(fs::exists(f.dir.path() / "out" / "pipe"));
}

triangle::TriangleDeviceManifestV1 this_mac_manifest() {
  triangle::TriangleDeviceManifestV1 m;
  m.device =
      triangle::DeviceInfo{"Mac", "12D3KooWMac", triangle::DeviceStoragePolicy{"/Users/alice/data", {}, {}}};
  m.libp2p_identity_key_b64 = "a2V5";
  m.swarm_master_secret_hex = std::string(64, 'a');
  m.jwt_secret_hex = std::string(64, 'b');
  return m;
}

const DeploymentSettings DEPLOYMENT{"amber_falcon_river_silent_oak"};

TEST(WriteManifests, LaysOutTheInstallRoot) {
  StagingFixture f;
  const auto context = new_install_context(f.root);
  ASSERT_TRUE(write_manifests(context, this_mac_manifest(), DEPLOYMENT).ok());
  for (const auto& folder : {f.layout.data_blocks, f.layout.logs, f.layout.edge, f.layout.web})
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(read_text(f.layout.triangle_manifest), triangle::to_pretty_text(this_mac_manifest()));
  for (const auto& secret : {f.layout.triangle_manifest, f.layout.gateway_manifest, f.layout.profile})
    EXPECT_EQ(file_mode(secret), 0600u) << secret;
  EXPECT_EQ(read_text(f.layout.caddyfile), caddyfile_text(context));
  auto profile = InstallerProfile::parse(read_text(f.layout.profile));
  ASSERT_TRUE(profile.ok()) << profile.error();
  auto gateway = GatewayApplicationManifest::parse(read_text(f.layout.gateway_manifest));
  ASSERT_TRUE(gateway.ok()) << gateway.error();
  EXPECT_EQ(gateway->flat_fs_blocks_path, f.layout.data_blocks.string());

  // A second installation over the layout rewrites the files and keeps the rest.
  write_text(f.layout.web / "kept.html", "kept");
  auto moved = context;
  moved.edge_hostname = "home.example";
  ASSERT_TRUE(write_manifests(moved, this_mac_manifest(), DEPLOYMENT).ok());
  EXPECT_EQ(read_text(f.layout.web / "kept.html"), "kept");
  EXPECT_EQ(read_text(f.layout.caddyfile), caddyfile_text(moved));
}

// The edge serves `web` to every account of the machine: the user's link there
// may lead anywhere of theirs but to the install root, which holds the
// gateway's configuration with the database password, or a folder above it.
TEST(WriteManifests, AWebLinkedToTheInstallRootOrAboveIsRefused) {
  struct Row {
    std::string name;
    std::string to;      // as written; "{home}" is the folder that holds the install root
    std::string target;  // where it leads, empty: followed
  };
  const std::vector<Row> rows = {
      {"the install root", "{home}/.velmorrane", "{home}/.velmorrane"},
      {"the install root, relative", ".", "{home}/.velmorrane"},
      {"the home folder, relative", "..", "{home}"},
      {"a folder of the user's beside the install root", "{home}/Site", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StagingFixture f;
    const fs::path home = fs::canonical(f.dir.path()) / "home";
    auto in_home = [&](std::string text) {
      if (auto at = text.find("{home}"); at != std::string::npos) text.replace(at, 6, home.string());
      return text;
    };
    fs::create_directories(f.root);
    fs::create_directories(home / "Site");
    fs::create_directory_symlink(in_home(row.to), f.layout.web);
    auto written = write_manifests(new_install_context(f.root), this_mac_manifest(), DEPLOYMENT);
    if (row.target.empty()) {
      ASSERT_TRUE(written.ok()) << written.error();
      continue;
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Not following the link " + f.layout.web.string() + " to " +
                                   in_home(row.target) + ": the edge would serve the install root " +
                                   f.root.string() + " to every account");
    EXPECT_FALSE(fs::exists(f.layout.triangle_manifest)) << "nothing is written";
    EXPECT_FALSE(fs::exists(f.root / "data")) << "nothing is made";
    EXPECT_TRUE(fs::is_symlink(f.layout.web)) << "the link stays the user's";
  }
}

// The edge serves `web` to every account: neither `web` nor a folder of the
// install may lead into the other (the cluster's files hold the role's
// password verifier; the logs quote addresses and failures). Compared as
// opened, whichever of the two is the user's link.
TEST(WriteManifests, AWebAndAnotherFolderOfTheInstallLeadingIntoOneAnotherAreRefused) {
  struct Row {
    std::string link;   // relative to the install root
    std::string to;     // relative to the install root, or "{home}/…"
    std::string named;  // the other folder the message names; empty: installs
  };
  const std::vector<Row> rows = {
      {"web", "postgres", "postgres"}, {"web", "logs", "logs"},      {"postgres", "web/pg", "postgres"},
      {"logs", "web/lg", "logs"},      {"web", "data", "data"},      {"data/blocks", "web/b", "data/blocks"},
      {"edge", "web", "edge"},         {"web", "edge/site", "edge"}, {"web", "{home}/Site", ""},
      {"postgres", "{home}/pg", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.link + " -> " + row.to);
    StagingFixture f;
    const fs::path home = f.dir.path() / "home";
    // As an earlier installation left it.
    for (const char* folder : {"web/pg", "web/lg", "web/b", "postgres", "logs", "data/blocks", "edge/site"})
      fs::create_directories(f.root / folder);
    fs::create_directories(home / "Site");
    fs::create_directories(home / "pg");
    fs::remove_all(f.root / row.link);
    const fs::path to = row.to.starts_with("{home}") ? home / row.to.substr(7) : f.root / row.to;
    fs::create_directory_symlink(to, f.root / row.link);

    auto written = write_manifests(new_install_context(f.root), this_mac_manifest(), DEPLOYMENT);
    if (row.named.empty()) {
      EXPECT_TRUE(written.ok()) << written.error();
      continue;
    }
    ASSERT_FALSE(written.ok());
    const fs::path named = f.root / row.named;
    EXPECT_EQ(written.error(), "Not serving " + f.layout.web.string() + ": it and " + named.string() +
                                   " lead into one another, and the edge would serve what " + named.string() +
                                   " holds to every account");
    EXPECT_FALSE(fs::exists(f.layout.triangle_manifest)) << "nothing is written";
    EXPECT_FALSE(fs::exists(f.layout.caddyfile)) << "nothing is written";
    EXPECT_TRUE(fs::is_symlink(f.root / row.link)) << "the link stays the user's";
  }
}

// An installation made under a loose umask (002) by an older version: every
// folder of it that other accounts may write in is named at once, with a
// command that mends them all, quoted for a shell whatever the path holds.
TEST(WriteManifests, FoldersOthersMayWriteInAreNamedAtOnceWithTheCommandThatMendsThem) {
  TempDir dir;
  const fs::path root = dir.path() / "o'brien's \"home\" $HOME" / ".velmorrane";
  const InstallLayout layout = install_layout(root);
  const fs::path data = layout.data_blocks.parent_path();
  const std::vector<fs::path> open = {root,        data,       layout.data_blocks,
                                      layout.logs, layout.web, layout.postgres};
  for (const auto& folder :
       {layout.data_blocks, layout.logs, layout.edge, layout.web, layout.bin, layout.postgres})
    fs::create_directories(folder);
  for (const auto& folder : open) ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
  // A link is followed where it is used, and refused there by what it leads to.
  fs::remove(layout.bin);
  fs::create_directories(dir.path() / "bin");
  ASSERT_EQ(::chmod((dir.path() / "bin").c_str(), 0755), 0);
  fs::create_directory_symlink(dir.path() / "bin", layout.bin);

  auto written = write_manifests(new_install_context(root), this_mac_manifest(), DEPLOYMENT);
  ASSERT_FALSE(written.ok());
  std::string names;
  for (std::size_t i = 0; i < open.size(); ++i)
    names += (i == 0 ? "" : i + 1 == open.size() ? " and " : ", ") + open[i].string();
  const std::string start = "Not using the folders " + names +
                            ": other accounts may write in them. To let only this user write in them, run: ";
  ASSERT_EQ(written.error().substr(0, start.size()), start);
  EXPECT_FALSE(fs::exists(layout.triangle_manifest)) << "nothing is written";
  for (const auto& folder : open) EXPECT_EQ(file_mode(folder), 0775u) << "its mode is the user's";

  // The command, run as given, mends every one of them.
  ProcessSpec command;
  command.program = "/bin/sh";
  command.args = {"-c", written.error().substr(start.size())};
  auto mended = run_process(command);
  ASSERT_TRUE(mended.ok()) << mended.error();
  EXPECT_TRUE(mended->success()) << mended->stderr_text;
  for (const auto& folder : open) EXPECT_EQ(file_mode(folder), 0755u) << folder;
  written = write_manifests(new_install_context(root), this_mac_manifest(), DEPLOYMENT);
  EXPECT_TRUE(written.ok()) << written.error();
}

TEST(WriteManifests, StopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::string kind;
    PdsProvider provider;
    std::string message;
    bool triangle_written;
  };
  const Case cases[] = {
      {"manifest of another kind", "velmorrane.other", PdsProvider::Bluesky,
       "unsupported kind for triangle manifest v1", false},
      {"custom provider without a URL", std::string(triangle::TRIANGLE_DEVICE_KIND), PdsProvider::Custom,
       resolve_pds_oauth(PdsProvider::Custom, std::nullopt).error(), true},
  };
  for (const auto& c : cases) {
    StagingFixture f;
    auto context = new_install_context(f.root);
    context.pds_provider = c.provider;
    auto manifest = this_mac_manifest();
    manifest.kind = c.kind;
    auto written = write_manifests(context, manifest, DEPLOYMENT);
    ASSERT_FALSE(written.ok()) << c.name;
    EXPECT_EQ(written.error(), c.message) << c.name;
    EXPECT_EQ(fs::exists(f.layout.triangle_manifest), c.triangle_written) << c.name;
    for (const auto& later : {f.layout.gateway_manifest, f.layout.profile, f.layout.caddyfile})
      EXPECT_FALSE(fs::exists(later)) << c.name << ": " << later;
  }

  // A folder that cannot be created ends it with its name and the system's
  // error text.
  StagingFixture f;
  write_text(f.root, "a file where the install root should be");
  auto blocked = write_manifests(new_install_context(f.root), this_mac_manifest(), DEPLOYMENT);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Cannot create the folder " + f.root.string() + ": Not a directory");
}

mode_t lstat_mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

Status run_step(const std::string& step, const StagingFixture& f) {
  if (step == "write_manifests")
    return write_manifests(new_install_context(f.root), this_mac_manifest(), DEPLOYMENT);
  if (step == "stage") return stage_bundled_artifacts(f.root, f.resources);
  if (step == "write_caddyfile") return write_caddyfile(new_install_context(f.root));
  return MacOsInstaller(SystemPaths::under(f.dir.path())).ensure_layout(f.root);
}

// The bundled files, and the layout an installation made before.
void prepare_step(const std::string& step, StagingFixture& f) {
  write_text(f.resources / "web" / "index.html", "<html></html>");
  write_text(f.resources / "web" / "assets" / "app.js", "js");
  write_text(f.resources / "bin" / "caddy", "program");
  write_text(f.resources / "edge" / "snippets" / "Caddyfile", "snippet");
  if (step != "write_manifests")
    for (const auto& folder : {f.layout.web / "assets", f.layout.edge / "snippets"})
      fs::create_directories(folder);
}

// A folder under the install root may be the user's link to a folder of
// their own (on another disk): each step goes through it, and the folder it
// leads to keeps its mode and the user's files.
TEST(InstallRootFolders, TheUsersLinksAreFollowedAndTheirFoldersKeepTheirMode) {
  struct Row {
    std::string folder;  // relative to the install root
    std::string step;
    std::string written;  // a file the step puts in the linked folder, if any
  };
  const Row rows[] = {
      {"web", "write_manifests", ""},           {"edge", "write_manifests", "Caddyfile"},
      {"logs", "write_manifests", ""},          {"data", "write_manifests", "blocks"},
      {"data/blocks", "write_manifests", ""},   {"web", "stage", "index.html"},
      {"web/assets", "stage", "app.js"},        {"bin", "stage", "caddy"},
      {"edge", "stage", "snippets/Caddyfile"},  {"edge/snippets", "stage", "Caddyfile"},
      {"edge", "write_caddyfile", "Caddyfile"}, {"logs", "ensure_layout", ""},
      {"postgres", "ensure_layout", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step + " with " + row.folder + " a link");
    StagingFixture f;
    const fs::path users = f.dir.path() / "users-folder";
    write_text(users / "notes.txt", "the user's notes");
    ::chmod(users.c_str(), 0755);
    prepare_step(row.step, f);
    const fs::path link = f.root / row.folder;
    fs::create_directories(link.parent_path());
    fs::remove_all(link);
    fs::create_directory_symlink(users, link);

    Status done = run_step(row.step, f);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(fs::is_symlink(link)) << "the link is left as it is";
    EXPECT_EQ(lstat_mode(users), S_IFDIR | 0755) << "its mode is not changed";
    EXPECT_EQ(read_text(users / "notes.txt"), "the user's notes");
    if (!row.written.empty()) {
      EXPECT_TRUE(fs::exists(users / row.written)) << row.written;
    }
  }
}

// Something other than a folder (or a link to one) where a folder belongs
// stops the step with a message naming it; nothing is written there.
TEST(InstallRootFolders, AFileWhereAFolderBelongsStopsTheStepAndIsNamed) {
  struct Row {
    std::string folder;
    bool link_to_file;  // else the file itself
    std::string step;
  };
  const Row rows[] = {
      {"edge", false, "write_manifests"},
      {"data/blocks", true, "write_manifests"},
      {"bin", false, "stage"},
      {"web/assets", true, "stage"},
      {"edge", false, "write_caddyfile"},
      {"logs", false, "ensure_layout"},
      {"postgres", true, "ensure_layout"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step + " with " + row.folder + (row.link_to_file ? " a link to a file" : " a file"));
    StagingFixture f;
    prepare_step(row.step, f);
    const fs::path planted = f.root / row.folder;
    fs::create_directories(planted.parent_path());
    fs::remove_all(planted);
    const fs::path users_file = f.dir.path() / "users-file";
    write_text(users_file, "the user's file");
    if (row.link_to_file)
      fs::create_symlink(users_file, planted);
    else
      write_text(planted, "the user's file");

    Status done = run_step(row.step, f);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), planted.string() + " is not a folder");
    EXPECT_EQ(read_text(users_file), "the user's file");
    EXPECT_EQ(read_text(planted), "the user's file");
  }
}

// The install root itself, and the folders above it, may be links: a user
// may keep the installation on another disk.
TEST(InstallRootFolders, TheInstallRootItselfMayBeALink) {
  StagingFixture f;
  const fs::path elsewhere = f.dir.path() / "other-disk" / "velmorrane";
  fs::create_directories(elsewhere);
  fs::create_directories(f.root.parent_path());
  fs::create_directory_symlink(elsewhere, f.root);
  write_text(f.resources / "web" / "index.html", "<html></html>");
  ASSERT_TRUE(write_manifests(new_install_context(f.root), this_mac_manifest(), DEPLOYMENT).ok());
  ASSERT_TRUE(stage_bundled_artifacts(f.root, f.resources).ok());
  ASSERT_TRUE(MacOsInstaller(SystemPaths::under(f.dir.path())).ensure_layout(f.root).ok());
  EXPECT_EQ(read_text(elsewhere / "web" / "index.html"), "<html></html>");
  EXPECT_TRUE(fs::is_regular_file(elsewhere / "edge" / "Caddyfile"));
  EXPECT_EQ(lstat_mode(elsewhere / "logs"), S_IFDIR | 0700);
}

}  // namespace
}  // namespace velmorrane::self_hosted
