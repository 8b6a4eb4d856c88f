// The three agents written, loaded and removed by the service operations,
// with the real database, gateway and edge behind them; and the desktop app
// copied and started through the system's tools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox_helpers.hpp"
#include "self_hosted/desktop_app.hpp"
#include "self_hosted/health.hpp"
#include "self_hosted/platform_macos.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::sandbox {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kPassword = "sandbox_agents_password_value";

// Asked on 35480, the request passes through the edge to the gateway on 38080, so a 200 there
// needs both of them running.
int health_status(std::uint16_t port) { return http_get(port, "/api/health").status; }

// What the installation puts in place before the services start: the
// programs, the gateway's configuration and the Caddyfile.
void lay_out_services(const fs::path& root) {
  const Places& p = places();
  for (const char* program : {"velmorrane-gateway", "caddy"}) {
    fs::create_directories(root / "bin");
    // The copies must lie under the root: the test later finds the running gateway by this path.
    // Overwriting lets the function run again over the same root.
    fs::copy_file(p.bundled / "bin" / program, root / "bin" / program, fs::copy_options::overwrite_existing);
  }
  // Password and port must match what the test gives to MacOsInstaller and ensure_postgres, or the
  // gateway could not log in to the cluster.
  const std::string admin_url =
      std::string("postgres://velmorrane:") + kPassword + "@127.0.0.1:35432/velmorrane";
  write_text(root / "velmorrane-gateway.json",
             to_pretty_json(Json{{"database_admin_url", admin_url}, {"host", "127.0.0.1"}, {"port", 38080}}));
  // Requests under /api/ go to the gateway and the rest is served from the bundled web folder. The
  // port here and the one in the gateway's configuration above have to agree with the health
  // checks below.
  write_text(root / "edge/Caddyfile",
             "{\n    auto_https off\n}\n\nhttp://127.0.0.1:35480 {\n    root * " +
                 (p.bundled / "web").string() +
                 "\n    file_server\n    handle /api/* {\n        reverse_proxy 127.0.0.1:38080\n    }\n}");
}

TEST(LaunchAgentsSandboxTest, StartLoadsTheThreeAgentsAndStopLeavesNothingRunning) {
  const Places& p = places();
  install_postgres_keg();
  const fs::path root = p.home / ".velmorrane";
  const fs::path data = root / "postgres";
  const fs::path agents = p.home / "Library/LaunchAgents";
  // With no agents folder beforehand, the plists found later can only come from this run.
  ASSERT_FALSE(fs::exists(agents));

  self_hosted::MacOsInstaller installer(self_hosted::SystemPaths{}, kPassword);
  // The order matters: the layout comes first, then the cluster in its data folder, then the
  // programs and configurations, and only then the services that use them.
  ASSERT_TRUE(installer.ensure_layout(root).ok());
  auto cluster = installer.ensure_postgres(data, 35432);
  ASSERT_TRUE(cluster.ok()) << cluster.error();
  lay_out_services(root);

  auto started = installer.start_services(root);
  ASSERT_TRUE(started.ok()) << started.error();
  // A successful start does not mean that the gateway already answers, so the test polls for up to
  // 60 seconds and prints both error logs if it never does.
  ASSERT_TRUE(wait_until([] { return health_status(35480) == 200; }, 60s))
      << read_text(root / "logs/gateway.err.log") << read_text(root / "logs/edge.err.log");

  // The readiness waits of the installation see the same services.
  EXPECT_TRUE(self_hosted::wait_for_tcp("127.0.0.1", 35432).ok());
  auto healthy = self_hosted::wait_for_edge_health("http://127.0.0.1:35480/api/health");
  EXPECT_TRUE(healthy.ok()) << healthy.error();

  const std::string listed = run({"launchctl", "list"}).stdout_text;
  for (auto label : self_hosted::AGENT_LABELS) {
    EXPECT_TRUE(fs::is_regular_file(agents / (std::string(label) + ".plist"))) << label;
    // The tab before and the newline after make the whole last column match, so a longer label
    // that merely contains this one does not count.
    EXPECT_THAT(listed, HasSubstr("\t" + std::string(label) + "\n"));
  }

  // Starting again over running agents rewrites and restarts them.
  ASSERT_TRUE(installer.start_services(root).ok());
  ASSERT_TRUE(wait_until([] { return health_status(35480) == 200; }, 60s));

  auto stopped = installer.stop_services(root);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // Processes are recognised by a path among their arguments: the data folder for the database,
  // the program's own path for the gateway and the Caddyfile for the edge.
  EXPECT_THAT(processes_with_argument(data.string()), IsEmpty());
  EXPECT_THAT(processes_with_argument((root / "bin/velmorrane-gateway").string()), IsEmpty());
  EXPECT_THAT(processes_with_argument((root / "edge/Caddyfile").string()), IsEmpty());
  // The elements are spelled as std::uint16_t because a braced list of plain numbers would deduce
  // int.
  for (std::uint16_t port : {std::uint16_t{35432}, std::uint16_t{38080}, std::uint16_t{35480}})
    EXPECT_FALSE(tcp_port_open(port)) << port;
  // Only the header line remains, so no agent is loaded any more.
  EXPECT_EQ(run({"launchctl", "list"}).stdout_text, "PID\tStatus\tLabel\n");
  // The plists are gone but the folder itself stays; is_empty would throw if it did not exist.
  EXPECT_TRUE(fs::is_empty(agents));
  EXPECT_TRUE(fs::exists(data / "PG_VERSION")) << "the data stays";
  // PostgreSQL writes this line at the end of an orderly shutdown, so the server was not simply
  // killed.
  EXPECT_THAT(read_text(root / "logs/postgres.log"), HasSubstr("database system is shut down"));
  // Whatever the services wrote there is the user's alone.
  EXPECT_EQ(fs::status(root / "logs").permissions(), fs::perms::owner_all);
  for (const auto& log : fs::directory_iterator(root / "logs"))
    EXPECT_EQ(log.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << log.path();

  EXPECT_TRUE(installer.stop_services(root).ok()) << "a second stop finds nothing to do";

  // With nothing running, both waits give up with their messages.
  auto no_database = self_hosted::wait_for_tcp("127.0.0.1", 35432, 1, {100ms, 100ms});
  ASSERT_FALSE(no_database.ok());
  EXPECT_EQ(no_database.error(),
            "PostgreSQL did not accept connections on 127.0.0.1:35432 within 1s. Check "
            "~/.velmorrane/logs/postgres.log (macOS LaunchAgent often needs LC_ALL and port 35432 in "
            "postgresql.conf).");
  auto no_edge =
      self_hosted::wait_for_edge_health("http://127.0.0.1:35480/api/health", 1, {100ms, 100ms, 200ms});
  ASSERT_FALSE(no_edge.ok());
  // Only the start is compared; the cause that follows the colon is left open.
  EXPECT_THAT(no_edge.error(), ::testing::StartsWith("Gateway health check failed at "
                                                     "http://127.0.0.1:35480/api/health after 1s: "));
}

TEST(DesktopAppSandboxTest, InstalledCopyStartsWithoutArguments) {
  const Places& p = places();
  auto installed = self_hosted::install_desktop_app(p.bundled, self_hosted::SystemPaths{});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, p.home / "Applications/Velmorrane.app");
  // The manifest is read from the installed copy, so its text shows that the bundle's contents
  // arrived there.
  EXPECT_EQ(read_text(self_hosted::installed_stage_manifest_path(*installed)),
            R"({"schema_version":1,"bundle_version":"0.1.0-test","staged_at":1})");

  ASSERT_TRUE(self_hosted::launch_installed_desktop_app(self_hosted::SystemPaths{}).ok());
  const fs::path started = p.state / "explorer-started.log";
  // The launch can return before the app has written its log, so the test waits for the first text
  // to appear.
  ASSERT_TRUE(wait_until([&] { return !read_text(started).empty(); }, 20s));
  // The started program reports its own argument count and home folder, which shows that it ran
  // with no arguments and with the sandbox's home.
  EXPECT_THAT(read_text(started), HasSubstr("args=0 home=" + p.home.string()));

  ASSERT_TRUE(self_hosted::remove_desktop_app().ok());
  // The result still holds the path after the removal, so it can be used to check that the copy is
  // gone.
  EXPECT_FALSE(fs::exists(*installed));
}

}  // namespace
}  // namespace velmorrane::sandbox
