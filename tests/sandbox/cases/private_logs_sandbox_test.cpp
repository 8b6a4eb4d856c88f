// The logs of a real installation: the installer's log and the services'
// logs are readable by the installing user alone, and a PDS address given
// with a user name and password is logged without them.
#include <sys/stat.h>

#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::sandbox {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint16_t kEdgePort = 35480;

TEST(PrivateLogsTest, LogsAreTheUsersAloneAndHoldNoUrlCredentials) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path logs = install_root() / "logs";

  auto requests = setup_requests();
  requests.insert(
      requests.end(),
      {R"({"cmd":"set_pds_provider","args":{"provider":"custom","customPdsUrl":"https://user:secret@pds.example"}})",
       R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  auto replies = converse(session, requests);
  ASSERT_TRUE(replies[2].contains("ok")) << replies[2];
  ASSERT_TRUE(replies.back().contains("ok")) << replies.back();
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);

  // Every log the installation and its services wrote, the service logs
  // among them.
  for (const char* name : {"installer.log", "postgres.log", "gateway.err.log", "edge.err.log"})
    EXPECT_TRUE(fs::is_regular_file(logs / name)) << name;
  EXPECT_EQ(permissions_of(logs), 0700u) << logs;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    EXPECT_EQ(permissions_of(path), it->is_directory() ? 0700u : 0600u) << path;
    const std::string text = read_text(path);
    EXPECT_THAT(text, Not(HasSubstr("secret"))) << path;
    EXPECT_THAT(text, Not(HasSubstr("://user"))) << path;
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_THAT(read_text(logs / "installer.log"), HasSubstr("pds.example"))
      << "the address itself is still logged";
}

// A FIFO where the installer's log would be: the log goes to the temporary
// folder, and the report and the log view name and show that log, the one in
// use, rather than the FIFO.
TEST(PrivateLogsTest, TheReportAndTheLogViewNameTheLogInUse) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path logs = install_root() / "logs";
  fs::create_directories(logs);
  ASSERT_EQ(::mkfifo((logs / "installer.log").c_str(), 0600), 0);
  const fs::path in_use = fs::temp_directory_path() / "velmorrane-installer-logs" / "installer.log";

  auto requests = setup_requests();
  requests.insert(requests.end(), {R"({"cmd":"run_system_package_phase_cmd"})",
                                   R"({"cmd":"install_self_hosted"})", R"({"cmd":"read_installer_log"})"});
  auto replies = converse(session, requests);
  ASSERT_EQ(replies.size(), requests.size());
  const std::string report = ok_text(replies[3]);
  EXPECT_THAT(report, HasSubstr("\n\nInstaller log: " + in_use.string() + "\n\n")) << report;
  const std::string shown = ok_text(replies[4]);
  EXPECT_THAT(shown, HasSubstr("Starting self-hosted install")) << "the installation's own lines";
  EXPECT_EQ(std::string_view(read_text(in_use)).substr(0, shown.size()), shown);
  struct stat info {};
  ASSERT_EQ(::lstat((logs / "installer.log").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

}  // namespace
}  // namespace velmorrane::sandbox
