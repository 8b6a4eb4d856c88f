// The Express install through the headless installer, one command line at a
// time as the page sends them: identities and storage, the system package
// phase, the installation against real PostgreSQL, Caddy and the test
// gateway, a second installation over the running services, the removal, and
// the roads on which the installation stops or only notes a problem.
#include <netdb.h>

#include <functional>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::sandbox {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::uint16_t kPostgresPort = 35432;
constexpr std::uint16_t kGatewayPort = 38080;
constexpr std::uint16_t kEdgePort = 35480;
constexpr const char* kHost = "velmorrane.localhost";

std::string expected_report(const std::string& hosts_paragraph) {
  const fs::path root = install_root();
  return std::string("Home server ready at http://") + kHost + ":35480." + hosts_paragraph +
         "\n\nProfile: velmorrane-installer-profile.json (Postgres 35432, gateway internal 38080, edge "
         "public 35480)."
         "\n\nService logs: " +
         (root / "logs").string() + "\n\nInstaller log: " + (root / "logs/installer.log").string() +
         "\n\nmacOS registers three background items (Postgres, gateway, Caddy). Use \u201cRemove home "
         "server\u201d on "
         "Step 4 to unload them, or manage them under System Settings \u2192 General \u2192 Login Items."
         "\n\nInstalled Velmorrane app at " +
         (places().home / "Applications/Velmorrane.app").string() + ".";
}

void expect_secret_absent(const std::string& password, const std::vector<Json>& replies) {
  ASSERT_FALSE(password.empty());
  for (const auto& reply : replies) EXPECT_THAT(reply.dump(), Not(HasSubstr(password)));
  EXPECT_THAT(read_text(install_root() / "logs/installer.log"), Not(HasSubstr(password)));
}

Json read_json_file(const fs::path& path) {
  auto parsed = parse_json(read_text(path));
  EXPECT_TRUE(parsed) << path;
  return parsed ? *parsed : Json::object();
}

bool any_service_running(const fs::path& root) {
  return !processes_with_argument((root / "postgres").string()).empty() ||
         !processes_with_argument((root / "bin/velmorrane-gateway").string()).empty() ||
         !processes_with_argument((root / "edge/Caddyfile").string()).empty();
}

void expect_installed_files(const fs::path& root) {
  Json profile = read_json_file(root / "velmorrane-installer-profile.json");
  EXPECT_EQ(profile["edge_hostname"], kHost);
  EXPECT_EQ(profile["postgres_port"], kPostgresPort);
  EXPECT_EQ(profile["gateway_bind_port"], kGatewayPort);
  EXPECT_EQ(profile["edge_public_port"], kEdgePort);
  EXPECT_EQ(profile["install_root"], root.string());
  EXPECT_EQ(profile["postgres_data_dir"], (root / "postgres").string());
  EXPECT_EQ(profile["pds_provider"], "bluesky");
  EXPECT_FALSE(profile.contains("pds_custom_url"));

  Json gateway = read_json_file(root / "velmorrane-gateway.json");
  EXPECT_EQ(gateway["host"], "127.0.0.1");
  EXPECT_EQ(gateway["port"], kGatewayPort);
  EXPECT_EQ(gateway["public_base_url"], "http://127.0.0.1:35480");
  EXPECT_THAT(gateway["cors_allowed_origins"].dump(), HasSubstr("http://velmorrane.localhost:35480"));

  const std::string caddyfile = read_text(root / "edge/Caddyfile");
  EXPECT_THAT(caddyfile, HasSubstr("http://velmorrane.localhost:35480, http://127.0.0.1:35480 {"));
  EXPECT_THAT(caddyfile, HasSubstr("root * \"" + (root / "web").string() + "\""));
  EXPECT_THAT(caddyfile, HasSubstr("reverse_proxy 127.0.0.1:38080"));

  const fs::path agents = places().home / "Library/LaunchAgents";
  EXPECT_THAT(read_text(agents / "app.velmorrane.postgres.plist"),
              HasSubstr("<string>" + (root / "postgres").string() + "</string>"));
  EXPECT_THAT(read_text(agents / "app.velmorrane.postgres.plist"), HasSubstr("/opt/homebrew/"));
  EXPECT_THAT(read_text(agents / "app.velmorrane.gateway.plist"),
              HasSubstr("<string>" + (root / "bin/velmorrane-gateway").string() + "</string>"));
  EXPECT_THAT(read_text(agents / "app.velmorrane.edge.plist"),
              HasSubstr("<string>" + (root / "edge/Caddyfile").string() + "</string>"));
}

std::string hosts_block() {
  return std::string("# BEGIN Velmorrane Installer\n127.0.0.1 ") + kHost + "\n# END Velmorrane Installer\n";
}

TEST(ExpressInstallTest, InstallsTwiceOverRunningServicesAndPurgesEverything) {
  const Places& p = places();
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path root = install_root();

  auto requests = setup_requests();
  requests.insert(requests.end(), {
                                      R"({"cmd":"get_install_plan_cmd"})",
                                      R"({"cmd":"run_system_package_phase_cmd"})",
                                      R"({"cmd":"get_install_plan_cmd"})",
                                      R"({"cmd":"install_self_hosted"})",
                                      R"({"cmd":"install_local"})",
                                  });
  auto replies = converse(session, requests);
  ASSERT_TRUE(replies[0].contains("ok")) << replies[0];
  ASSERT_TRUE(replies[1].contains("ok")) << replies[1];
  EXPECT_EQ(replies[2]["ok"]["needs_system_packages"], true) << replies[2];
  EXPECT_TRUE(replies[3].contains("ok")) << replies[3];
  EXPECT_THAT(read_text(p.state / "brew.log"), HasSubstr("postgresql@16"));
  EXPECT_EQ(replies[4]["ok"]["ready"], true) << replies[4];
  EXPECT_EQ(replies[4]["ok"]["needs_system_packages"], false) << replies[4];

  const std::string report =
      expected_report(std::string("\n\nRegistered ") + kHost + " \u2192 127.0.0.1 in your hosts file.");
  EXPECT_EQ(ok_text(replies[5]), report);
  EXPECT_EQ(ok_text(replies[6]), report) << "a second installation over the running services";

  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_THAT(http_get(kEdgePort, "/").body, HasSubstr("velmorrane-test-web"));
  const std::string hosts = read_text("/etc/hosts");
  EXPECT_THAT(hosts, EndsWith(hosts_block()));
  EXPECT_EQ(hosts.find("# BEGIN Velmorrane Installer"), hosts.rfind("# BEGIN Velmorrane Installer"));
  expect_installed_files(root);
  // The files that hold keys and the database password are the user's alone.
  for (const char* secret :
       {"velmorrane-triangle.json", "velmorrane-gateway.json", "velmorrane-installer-profile.json"})
    EXPECT_EQ(fs::status(root / secret).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << secret;
  EXPECT_THAT(read_text(p.state / "explorer-started.log"), HasSubstr("started pid="));

  const std::string password = installed_database_password();
  const std::string log = read_text(root / "logs/installer.log");
  EXPECT_THAT(log, HasSubstr("install_self_hosted command invoked"));
  EXPECT_THAT(log, HasSubstr("Starting self-hosted install"));
  EXPECT_THAT(log, HasSubstr("Self-hosted install completed"));
  expect_secret_absent(password, replies);

  auto removal = converse(session, {R"({"cmd":"uninstall_self_hosted","args":{"purgeData":true}})"});
  EXPECT_THAT(ok_text(removal[0]),
              StartsWith("Stopped and removed Velmorrane background services (Postgres, gateway, edge)."));
  EXPECT_THAT(ok_text(removal[0]), EndsWith("Deleted install data at " + root.string() + "."));
  expect_secret_absent(password, removal);

  EXPECT_TRUE(wait_until([&] { return !any_service_running(root); }, 30s)) << "services still running";
  for (std::uint16_t port : {kPostgresPort, kGatewayPort, kEdgePort})
    EXPECT_FALSE(tcp_port_open(port)) << port;
  EXPECT_FALSE(fs::exists(root));
  EXPECT_FALSE(fs::exists(p.home / "Applications/Velmorrane.app"));
  EXPECT_THAT(read_text("/etc/hosts"), Not(HasSubstr("Velmorrane Installer")));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(p.home / "Library/LaunchAgents", ec))
    ADD_FAILURE() << "left behind: " << entry.path();
}

void place_postgres_15_tools() {
  // Where Homebrew would put them, which the installer searches first.
  for (const char* tool : {"initdb", "pg_ctl", "postgres", "psql"}) {
    const fs::path program = fs::path("/opt/homebrew/bin") / tool;
    write_text(program, std::string("#!/bin/sh\necho '") + tool + " (PostgreSQL) 15.8'\n");
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
}

// Roads that stop before anything is written, taken one after the other on
// the same machine: a resource folder without the gateway blocks the plan;
// without PostgreSQL tools the plan is ready (Homebrew will supply them) but
// the installation wants the package phase first; tools older than 16 block
// the plan.
TEST(ExpressInstallTest, StopsOnABlockedPlanAndOnMissingOrOldPostgresTools) {
  const Places& p = places();
  const fs::path no_gateway = resource_folder("resources-no-gateway");
  fs::remove(no_gateway / "bundled/bin/velmorrane-gateway");
  const fs::path no_gateway_no_web = resource_folder("resources-no-gateway-no-web");
  fs::remove(no_gateway_no_web / "bundled/bin/velmorrane-gateway");
  fs::remove(no_gateway_no_web / "bundled/web/index.html");
  const fs::path complete = resource_folder("resources");

  struct Road {
    const char* name;
    fs::path resources;
    std::function<void()> before;
    std::string message;
  };
  const Road roads[] = {
      {"no bundled gateway", no_gateway, [] {},
       "Install plan blocked: Gateway binary. Fix them in Step 0 (Refresh plan) before installing."},
      {"no bundled gateway nor web files", no_gateway_no_web, [] {},
       "Install plan blocked: Gateway binary, File explorer UI. Fix them in Step 0 (Refresh plan) before "
       "installing."},
      {"no PostgreSQL tools", complete, [] {},
       "PostgreSQL 16+ tools are not available. Run Express install (system package phase) first."},
      {"PostgreSQL 15 tools", complete, place_postgres_15_tools,
       "Install plan blocked: PostgreSQL 16+. Fix them in Step 0 (Refresh plan) before installing."},
  };
  auto setup = setup_requests();
  for (const auto& road : roads) {
    road.before();
    auto replies =
        converse({road.resources, {}, {}}, {setup[0], setup[1], R"({"cmd":"install_self_hosted"})"});
    EXPECT_EQ(err_text(replies[2]), road.message) << road.name;
  }
  EXPECT_FALSE(fs::exists(install_root() / "velmorrane-installer-profile.json"));
  EXPECT_FALSE(fs::exists(p.home / "Library/LaunchAgents"));
}

// A gateway that never becomes healthy ends the installation with the
// readiness message; running the installation again with a working gateway
// recovers, and a declined administrator prompt only adds a note.
TEST(ExpressInstallTest, UnhealthyGatewayFailsAndADeclinedPromptIsOnlyANote) {
  const Session broken{resource_folder("resources-silent-gateway"), {"--readiness-limits", "45,3"}, {}};
  const fs::path silent = broken.resources / "bundled/bin/velmorrane-gateway";
  write_text(silent, "#!/bin/sh\nexec sleep 600\n");
  fs::permissions(silent, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

  auto setup = setup_requests();
  auto failed = converse(broken, {setup[0], setup[1], R"({"cmd":"run_system_package_phase_cmd"})",
                                  R"({"cmd":"install_self_hosted"})"});
  EXPECT_THAT(err_text(failed[3]),
              StartsWith("Gateway health check failed at http://127.0.0.1:35480/api/health "
                         "after 3s: "));
  // The cluster stays, and the next installation must keep its password.
  const std::string password = installed_database_password();
  expect_secret_absent(password, failed);

  const Session declining{resource_folder("resources"), {}, {{"VELMORRANE_TEST_OSASCRIPT_DECLINE", "1"}}};
  auto recovered = converse(declining, {setup[0], setup[1], R"({"cmd":"install_self_hosted"})"});
  EXPECT_EQ(
      ok_text(recovered[2]),
      expected_report("\n\nCould not update the hosts file (Administrator approval is required to register "
                      "the hostname in /etc/hosts.). Open http://velmorrane.localhost:35480 after adding "
                      "the entry manually, or use http://127.0.0.1:35480."));
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_THAT(read_text("/etc/hosts"), Not(HasSubstr("Velmorrane Installer")));
  expect_secret_absent(password, recovered);
  EXPECT_EQ(installed_database_password(), password) << "the existing cluster keeps its password";
}

// The local addresses of the listening TCP sockets that hold `port` or
// belong to one of `pids`, as `ss` shows them.
std::vector<std::string> listening_addresses(std::uint16_t port, const std::vector<pid_t>& pids) {
  const ProcessOutput sockets = run({"ss", "-Hltnp"});
  EXPECT_TRUE(sockets.success()) << sockets.stderr_text;
  std::vector<std::string> found;
  for (const auto& line : split_lines(sockets.stdout_text)) {
    std::istringstream fields(line);
    std::string state, received, sent, local;
    fields >> state >> received >> sent >> local;
    bool held = local.ends_with(":" + std::to_string(port));
    for (pid_t pid : pids) held = held || line.find("pid=" + std::to_string(pid) + ",") != std::string::npos;
    if (held) found.push_back(local);
  }
  return found;
}

// The edge keeps no administration endpoint, where any account of the
// machine could load a configuration of its own: another program holding
// Caddy's usual port for it does not keep the edge from starting, and once
// that port is free again, a new edge (the second installation starts it
// again) still leaves it free while it answers. It answers on the loopback
// address only: no other address of the machine reaches it.
TEST(ExpressInstallTest, EdgeHasNoAdministrationEndpointAndStartsWithItsPortTaken) {
  constexpr std::uint16_t kAdministrationPort = 2019;
  const fs::path caddyfile = install_root() / "edge/Caddyfile";
  const Session session{resource_folder("resources"), {}, {}};
  auto setup = setup_requests();
  const std::string report =
      expected_report(std::string("\n\nRegistered ") + kHost + " \u2192 127.0.0.1 in your hosts file.");

  auto other_program = std::make_optional<PortHolder>(kAdministrationPort);
  ASSERT_TRUE(other_program->held());
  auto first = converse(session, {setup[0], setup[1], R"({"cmd":"run_system_package_phase_cmd"})",
                                  R"({"cmd":"install_self_hosted"})"});
  EXPECT_EQ(ok_text(first[3]), report);
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_THAT(http_get(kEdgePort, "/").body, HasSubstr("velmorrane-test-web"));
  const auto first_edge = processes_with_argument(caddyfile.string());
  ASSERT_FALSE(first_edge.empty());

  other_program.reset();
  auto second = converse(session, {setup[0], setup[1], R"({"cmd":"install_self_hosted"})"});
  EXPECT_EQ(ok_text(second[2]), report);
  const auto second_edge = processes_with_argument(caddyfile.string());
  ASSERT_FALSE(second_edge.empty());
  EXPECT_NE(second_edge, first_edge) << "the edge was not started again";
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_FALSE(tcp_port_open(kAdministrationPort));
  EXPECT_THAT(listening_addresses(kEdgePort, second_edge),
              AllOf(Contains("127.0.0.1:" + std::to_string(kEdgePort)), Each(StartsWith("127.0.0.1:"))));
}

// A hosts file linked into a folder that others may write is left alone:
// the installation completes, and its report says which folder and why.
TEST(ExpressInstallTest, AHostsLinkIntoAFolderOthersMayWriteIsLeftAloneAndReported) {
  const fs::path tool = "/tmp/hosts tool";
  const std::string original = read_text("/etc/hosts");
  write_text(tool / "hosts", original);
  fs::permissions(tool, fs::perms(0775));
  fs::remove("/etc/hosts");
  fs::create_symlink(tool / "hosts", "/etc/hosts");

  auto setup = setup_requests();
  auto replies = converse(
      {resource_folder("resources"), {}, {}},
      {setup[0], setup[1], R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  EXPECT_EQ(
      ok_text(replies[3]),
      expected_report("\n\nCould not update the hosts file (Left /etc/hosts unchanged: other accounts may "
                      "write in " +
                      tool.string() +
                      ", and could turn the write onto another file. Every folder and link on the way "
                      "to the hosts file must belong to root and be writable by no one else.). "
                      "Open http://velmorrane.localhost:35480 after adding the entry manually, or use "
                      "http://127.0.0.1:35480."));
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_EQ(read_text(tool / "hosts"), original);
  EXPECT_TRUE(fs::is_symlink("/etc/hosts"));
}

// Nothing of the home server needs the name "localhost": with a hosts file
// that does not give it, the name does not resolve at all here (the sandbox
// has no network), and the installation must still come up.
TEST(ExpressInstallTest, InstallsWithAHostsFileWithoutLocalhost) {
  const std::string original = "# no loopback names here\n10.0.0.1 nas\n";
  write_text("/etc/hosts", original);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int looked_up = ::getaddrinfo("localhost", nullptr, &hints, &found);
  if (looked_up == 0) ::freeaddrinfo(found);
  ASSERT_NE(looked_up, 0) << "localhost still resolves";

  auto setup = setup_requests();
  auto replies = converse(
      {resource_folder("resources"), {}, {}},
      {setup[0], setup[1], R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  EXPECT_EQ(ok_text(replies[3]), expected_report(std::string("\n\nRegistered ") + kHost +
                                                 " \u2192 127.0.0.1 in your hosts file."));
  EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
  EXPECT_EQ(read_text("/etc/hosts"), original + "\n" + hosts_block());
}

}  // namespace
}  // namespace velmorrane::sandbox
