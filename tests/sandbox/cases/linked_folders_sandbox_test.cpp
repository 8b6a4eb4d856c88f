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
