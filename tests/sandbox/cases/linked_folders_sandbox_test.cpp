// The install root's folders as the user may set them up: links to folders of
// their own (the cluster and the logs on another disk) are followed and those
// folders keep their modes; a folder the installer cannot enter or write to
// is named in the message.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/platform_macos.hpp"

namespace velmorrane::sandbox {
namespace {

constexpr std::uint16_t kEdgePort = 35480;

TEST(LinkedFoldersTest, PostgresAndLogsLinkedToTheUsersFoldersInstall) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path disk = places().home / "other-disk";
  const fs::path postgres = disk / "velmorrane-postgres";
  const fs::path logs = disk / "velmorrane-logs";
  for (const auto& folder : {postgres, logs}) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
  }
  fs::create_directories(install_root());
  fs::create_directory_symlink(postgres, install_root() / "postgres");
  fs::create_directory_symlink(logs, install_root() / "logs");

  auto requests = setup_requests();
  requests.insert(requests.end(),
                  {R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  auto replies = converse(session, requests);
  ASSERT_TRUE(replies.back().contains("ok")) << replies.back();
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);

  for (const char* name : {"postgres", "logs"})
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
