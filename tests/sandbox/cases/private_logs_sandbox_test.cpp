// The logs of a real installation: the installer's log and the services'
// logs are readable by the installing user alone, and a PDS address given
// with a user name and password is logged without them.
#include <sys/stat.h>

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

}  // namespace
}  // namespace velmorrane::sandbox
