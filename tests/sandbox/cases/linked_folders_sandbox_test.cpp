// The install root's folders as the user may set them up: links to folders of
// their own (the cluster and the logs on another disk, the others below the
// shared /tmp) are followed and those folders keep their modes; a link into a
// folder other accounts may write in is refused before anything is written
// there; a folder the installer cannot enter or write to is named in the
// message.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/platform_macos.hpp"

namespace velmorrane::sandbox {
namespace {

constexpr std::uint16_t kEdgePort = 35480;

std::vector<std::string> install_requests() {
  auto requests = setup_requests();
  requests.insert(requests.end(),
                  {R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  return requests;
}

TEST(LinkedFoldersTest, FoldersLinkedToTheUsersOwnFoldersInstall) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path disk = places().home / "other-disk";
  const fs::path postgres = disk / "velmorrane-postgres";
  const fs::path logs = disk / "velmorrane-logs";
  // The user's own folder below the shared sticky /tmp.
  const fs::path mine = "/tmp/velmorrane-mine";
  for (const auto& folder : {postgres, logs, mine, mine / "web", mine / "bin", mine / "edge"}) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
  }
  fs::create_directories(install_root());
  fs::create_directory_symlink(postgres, install_root() / "postgres");
  fs::create_directory_symlink(logs, install_root() / "logs");
  for (const char* name : {"web", "bin", "edge"})
    fs::create_directory_symlink(mine / name, install_root() / name);

  auto replies = converse(session, install_requests());
  ASSERT_TRUE(replies.back().contains("ok")) << replies.back();
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_NE(http_get(kEdgePort, "/").body.find("velmorrane-test-web"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(mine / "bin/velmorrane-gateway"));
  EXPECT_TRUE(fs::is_regular_file(mine / "edge/Caddyfile"));

  for (const char* name : {"postgres", "logs", "web", "bin", "edge"})
    EXPECT_TRUE(fs::is_symlink(install_root() / name)) << name << " is still the user's link";
  EXPECT_EQ(permissions_of(logs), 0755u) << "the user's logs folder keeps its mode";
  for (const char* name : {"postgres.log", "gateway.err.log", "edge.err.log"}) {
    EXPECT_TRUE(fs::is_regular_file(logs / name)) << name;
    EXPECT_EQ(permissions_of(logs / name), 0600u) << name;
  }
  // The cluster lives in the user's folder; the server itself accepts its
  // data folder only when no other account may enter it.
  EXPECT_TRUE(fs::is_regular_file(postgres / "PG_VERSION"));
  EXPECT_EQ(permissions_of(postgres) & 0077, 0u);
  EXPECT_EQ(permissions_of(disk), 0755u) << "the folder that holds the user's folders is not changed";
  EXPECT_EQ(permissions_of(mine / "web"), 0755u);
}

// The user's own links, chained and relative, through the shared sticky /tmp
// into the user's own folders: every link on the way is the user's and lies
// in a folder no other account may write in but its own entries (/tmp's
// sticky bit), so the install goes on as through a direct link.
TEST(LinkedFoldersTest, TheUsersOwnLinkChainsAndRelativeLinksInstall) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path home = places().home;
  for (const char* name : {"Site", "vbin", "vedge"}) {
    fs::create_directories(home / name);
    ::chmod((home / name).c_str(), 0755);
  }
  fs::create_directories(install_root());
  // web -> /tmp/vsite -> ~/Site; bin -> /tmp/vbinl -> ~/vbin-link -> vbin;
  // edge -> ../vedge, relative to the install root.
  fs::remove("/tmp/vsite");
  fs::remove("/tmp/vbinl");
  fs::create_directory_symlink(home / "Site", "/tmp/vsite");
  fs::create_directory_symlink("vbin", home / "vbin-link");
  fs::create_directory_symlink(home / "vbin-link", "/tmp/vbinl");
  fs::create_directory_symlink("/tmp/vsite", install_root() / "web");
  fs::create_directory_symlink("/tmp/vbinl", install_root() / "bin");
  fs::create_directory_symlink("../vedge", install_root() / "edge");

  auto replies = converse(session, install_requests());
  ASSERT_TRUE(replies.back().contains("ok")) << replies.back();
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_NE(http_get(kEdgePort, "/").body.find("velmorrane-test-web"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(home / "Site/index.html"));
  EXPECT_TRUE(fs::is_regular_file(home / "vbin/velmorrane-gateway"));
  EXPECT_TRUE(fs::is_regular_file(home / "vedge/Caddyfile"));
  for (const char* name : {"web", "bin", "edge"})
    EXPECT_TRUE(fs::is_symlink(install_root() / name)) << name << " is still the user's link";
  EXPECT_EQ(permissions_of(home / "Site"), 0755u);
}

// The edge serves `web` to every account of the machine: a link there to the
// install root would hand out the gateway's configuration, the database
// password with it. The install stops before anything is written.
TEST(LinkedFoldersTest, AWebLinkedToTheInstallRootStopsTheInstall) {
  const Session session{resource_folder("resources"), {}, {}};
  fs::create_directories(install_root());
  fs::create_directory_symlink(install_root(), install_root() / "web");

  auto replies = converse(session, install_requests());
  EXPECT_EQ(err_text(replies.back()), "Not following the link " + (install_root() / "web").string() + " to " +
                                          fs::canonical(install_root()).string() +
                                          ": the edge would serve the install root " +
                                          install_root().string() + " to every account");
  EXPECT_FALSE(fs::exists(install_layout(install_root()).gateway_manifest)) << "nothing is written";
  EXPECT_FALSE(tcp_port_open(kEdgePort));
}

// Nor may `web` lead into another folder of the install, or such a folder
// into `web`: the cluster's files hold the role's password verifier. A `web`
// linked to a folder of root's is named when nothing can be copied there.
TEST(LinkedFoldersTest, AWebLinkedIntoTheInstallsFoldersOrToRootsStopsTheInstall) {
  const Session session{resource_folder("resources"), {}, {}};
  struct Row {
    std::string link;
    fs::path to;  // relative: below the install root
    std::string message;
  };
  const std::string web = (install_root() / "web").string();
  const std::string postgres = (install_root() / "postgres").string();
  const Row rows[] = {
      {"web", "postgres",
       "Not serving " + web + ": it and " + postgres +
           " lead into one another, and the edge would serve what " + postgres + " holds to every account"},
      {"postgres", "web/pg",
       "Not serving " + web + ": it and " + postgres +
           " lead into one another, and the edge would serve what " + postgres + " holds to every account"},
      {"web", "/usr/share", "Cannot write in the folder " + web + ": Permission denied"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.link + " -> " + row.to.string());
    fs::remove_all(install_root());
    for (const char* folder : {"postgres", "web/pg"}) fs::create_directories(install_root() / folder);
    fs::remove_all(install_root() / row.link);
    fs::create_directory_symlink(row.to.is_absolute() ? row.to : install_root() / row.to,
                                 install_root() / row.link);

    auto replies = converse(session, install_requests());
    EXPECT_EQ(err_text(replies.back()), row.message);
    EXPECT_FALSE(fs::exists(install_root() / "bin/velmorrane-gateway")) << "nothing is staged";
    EXPECT_FALSE(tcp_port_open(kEdgePort)) << "nothing is served";
  }
}

// With a loose umask (002, and on a Mac every account shares the group
// `staff`) nothing the installer makes may be written by a group or another
// account: the install root and its folders, the files staged and written
// there, the LaunchAgents folder and the agents' plists.
TEST(LinkedFoldersTest, AnExpressInstallUnderALooseUmaskMakesNothingOthersMayWrite) {
  const Session session{resource_folder("resources"), {}, {}};
  const mode_t old_umask = ::umask(002);
  auto replies = converse(session, install_requests());
  ::umask(old_umask);
  ASSERT_TRUE(replies.back().contains("ok")) << replies.back();
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  const fs::path library = places().home / "Library";
  for (const auto& made : {install_root(), library}) {
    auto found = run({"find", made.string(), "-perm", "/022"});
    EXPECT_TRUE(found.success()) << found.stderr_text;
    EXPECT_EQ(found.stdout_text, "") << "writable by a group or other accounts";
  }
  EXPECT_TRUE(fs::is_regular_file(install_root() / "bin/velmorrane-gateway"));
  EXPECT_FALSE(fs::is_empty(library / "LaunchAgents")) << "the agents' plists are looked at";
}

// A folder of the install root that a group or another account may write in
// is another account's to change, as a folder a link leads to is: its files
// may already be theirs. It is refused by name, and keeps its mode.
TEST(LinkedFoldersTest, AnExistingWebOtherAccountsMayWriteStopsTheInstall) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path web = install_root() / "web";
  fs::create_directories(web);
  ::chmod(web.c_str(), 0775);

  auto replies = converse(session, install_requests());
  EXPECT_EQ(err_text(replies.back()),
            "Not using the folder " + web.string() +
                ": other accounts may write in it. To let only this user write in it, "
                "run: chmod go-w '" +
                web.string() + "'");
  EXPECT_TRUE(fs::is_empty(web)) << "nothing is written there";
  EXPECT_EQ(permissions_of(web), 0775u) << "its mode is the user's";
  EXPECT_FALSE(tcp_port_open(kEdgePort));
}

// Another account could change what a link leads into when it may write in
// that folder: the user's folder left open to everyone, or to a group (on a
// Mac every account is in `staff`). The install stops before anything is
// written there.
TEST(LinkedFoldersTest, ALinkIntoAFolderOtherAccountsMayWriteStopsTheInstall) {
  const Session session{resource_folder("resources"), {}, {}};
  for (const char* name : {"web", "bin", "edge", "logs"}) {
    for (const mode_t mode : {mode_t{0777}, mode_t{0775}}) {
      SCOPED_TRACE(std::string(name) + " linked to a folder of mode " + std::to_string(mode));
      const fs::path target = fs::path("/tmp") / (std::string("v") + name);
      fs::remove_all(install_root());
      fs::remove_all(target);
      fs::create_directories(target);
      ::chmod(target.c_str(), mode);
      fs::create_directories(install_root());
      fs::create_directory_symlink(target, install_root() / name);

      auto replies = converse(session, install_requests());
      EXPECT_EQ(err_text(replies.back()), "Not following the link " + (install_root() / name).string() +
                                              " to " + target.string() + ": other accounts may write in " +
                                              target.string());
      EXPECT_TRUE(fs::is_empty(target)) << "nothing is written there";
      EXPECT_EQ(permissions_of(target), mode) << "its mode is the user's";
      EXPECT_FALSE(tcp_port_open(kEdgePort));
    }
  }
}

// As the unprivileged user: a folder that cannot be entered or written to
// stops the step with a message that names it.
TEST(LinkedFoldersTest, AFolderThatCannotBeUsedIsNamed) {
  struct Row {
    std::string folder;
    mode_t mode;
    std::string step;
    std::string message;  // after the install root's path
  };
  const Row rows[] = {
      {"logs", 0000, "ensure_layout", "Cannot open the folder {}/logs: Permission denied"},
      {"edge", 0000, "write_caddyfile", "Cannot open the folder {}/edge: Permission denied"},
      {"edge", 0500, "write_caddyfile", "Cannot write {}/edge/Caddyfile: Permission denied"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step + " with " + row.folder);
    const fs::path root = places().home / ("root-" + row.step + "-" + std::to_string(row.mode));
    fs::create_directories(root / row.folder);
    ::chmod((root / row.folder).c_str(), row.mode);
    self_hosted::InstallContext context;
    context.install_root = root;
    context.postgres_data_dir = root / "postgres";
    context.edge_hostname = "velmorrane.local";
    Status done = row.step == "ensure_layout"
                      ? self_hosted::MacOsInstaller(self_hosted::SystemPaths::under(places().root / "system"))
                            .ensure_layout(root)
                      : self_hosted::write_caddyfile(context);
    ASSERT_FALSE(done.ok());
    std::string message = row.message;
    message.replace(message.find("{}"), 2, root.string());
    EXPECT_EQ(done.error(), message);
    ::chmod((root / row.folder).c_str(), 0700);
  }
}

}  // namespace
}  // namespace velmorrane::sandbox
