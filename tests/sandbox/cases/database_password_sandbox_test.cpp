// The PostgreSQL application role's password through real installations:
// each new cluster draws its own, an installation over a running one keeps
// it, and only the installing user can read where it is kept.
#include <sys/stat.h>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"
#include "self_hosted/deployment_settings.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::sandbox {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPostgresPort = 35432;
constexpr std::uint16_t kGatewayPort = 38080;
constexpr std::uint16_t kEdgePort = 35480;
// The value every installation used to share.
constexpr const char* kFormerSharedPassword = "amber_falcon_river_silent_oak";

// Whether `password` opens a login as the application role over TCP, the way
// any local process could try it.
bool opens_tcp_login(const std::string& password) {
  auto out =
      run({(places().pg_keg / "bin/psql").string(), "-h", "127.0.0.1", "-p", std::to_string(kPostgresPort),
           "-U", "velmorrane", "-d", "velmorrane", "-w", "-tAc", "SELECT 1"},
          std::nullopt, {{"PGPASSWORD", password}, {"PGPASSFILE", "/dev/null"}});
  return out.success();
}

bool contains_file_text(const fs::path& path, const std::string& needle) {
  return read_text(path).find(needle) != std::string::npos;
}

// Every regular file under the sandbox folder (home, install root, agents,
// stand-ins' records) and the sandbox's /tmp (resource folders, sockets'
// neighbours) whose bytes hold `text`.
std::set<fs::path> files_holding(const std::string& text) {
  std::set<fs::path> found;
  for (const fs::path& top : {places().root, fs::path("/tmp")}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
      if (contains_file_text(it->path(), text)) found.insert(it->path());
    }
  }
  return found;
}

// Processes whose command line (readable by every user) holds `text`.
std::vector<std::string> command_lines_holding(const std::string& text) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = read_text(it->path() / "cmdline");
    if (line.find(text) != std::string::npos) found.push_back(name + ": " + line);
  }
  return found;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<Json> install(const Session& session, bool package_phase) {
  auto requests = setup_requests();
  if (package_phase) requests.push_back(R"({"cmd":"run_system_package_phase_cmd"})");
  requests.push_back(R"({"cmd":"install_self_hosted"})");
  return converse(session, requests);
}

TEST(DatabasePasswordTest, EachNewClusterDrawsItsOwnAndAnInstallationOverItKeepsIt) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path root = install_root();
  const fs::path gateway_config = root / "velmorrane-gateway.json";

  auto first = install(session, true);
  ASSERT_TRUE(first.back().contains("ok")) << first.back();
  const std::string password = installed_database_password();
  ASSERT_TRUE(self_hosted::is_valid_local_database_password(password)) << "not of the password's form";
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_TRUE(opens_tcp_login(password));
  EXPECT_FALSE(opens_tcp_login(kFormerSharedPassword));

  auto second = install(session, false);
  ASSERT_TRUE(second.back().contains("ok")) << second.back();
  EXPECT_EQ(installed_database_password(), password)
      << "an installation over a running one keeps the password";
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200) << "the gateway still reaches the database";
  EXPECT_TRUE(opens_tcp_login(password));

  // Only the gateway configuration holds the password, and only its owner
  // can read it; no command line shows it to other users.
  EXPECT_EQ(files_holding(password), std::set<fs::path>{gateway_config});
  EXPECT_EQ(mode_of(gateway_config), 0600u);
  EXPECT_THAT(command_lines_holding(password), ::testing::IsEmpty());
  for (const auto& reply : first) EXPECT_EQ(reply.dump().find(password), std::string::npos) << reply;
  for (const auto& reply : second) EXPECT_EQ(reply.dump().find(password), std::string::npos) << reply;

  auto removal = converse(session, {R"({"cmd":"uninstall_self_hosted","args":{"purgeData":true}})"});
  ASSERT_TRUE(removal[0].contains("ok")) << removal[0];
  ASSERT_TRUE(wait_until([] { return !tcp_port_open(kPostgresPort) && !tcp_port_open(kGatewayPort); }, 30s));

  auto fresh = install(session, false);
  ASSERT_TRUE(fresh.back().contains("ok")) << fresh.back();
  const std::string next = installed_database_password();
  EXPECT_TRUE(self_hosted::is_valid_local_database_password(next));
  EXPECT_NE(next, password) << "a new cluster gets a new password";
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_TRUE(opens_tcp_login(next));
  EXPECT_FALSE(opens_tcp_login(password));
}

}  // namespace
}  // namespace velmorrane::sandbox
