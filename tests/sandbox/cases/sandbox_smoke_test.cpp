// The sandbox itself: isolation from the machine, real PostgreSQL, Caddy and
// the test gateway run by the launchctl stand-in, and the other stand-ins.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox_helpers.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::sandbox {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The three numbers are repeated as plain text further down: 35432 in postgresql.conf, the admin
// URL and the `-p` arguments, 38080 and 35480 in the Caddyfile. Changing a constant alone would
// make the probes look at a port where nothing listens.
constexpr std::uint16_t kPostgresPort = 35432;
constexpr std::uint16_t kGatewayPort = 38080;
constexpr std::uint16_t kEdgePort = 35480;
// This goes unescaped into both a URL and a single-quoted SQL literal, so it must not hold
// characters such as a quote, '@' or '/'.
constexpr const char* kPassword = "sandbox_smoke_password_value";

ProcessOutput launchctl(const std::string& verb, const fs::path& plist) {
  return run({"launchctl", verb, "-w", plist.string()});
}

// The waits below rely on status 0 for a request that got no HTTP answer, so any other value, 503
// included, shows that something is serving the port.
int health_status(std::uint16_t port) { return http_get(port, "/api/health").status; }

// The remaining fields keep the defaults of AgentPlist. The sleeper test depends on them: it sets
// neither run_at_load nor keep_alive, yet expects a start and a restart.
AgentPlist agent(std::string label, std::vector<std::string> program_arguments) {
  AgentPlist a;
  a.label = std::move(label);
  a.program_arguments = std::move(program_arguments);
  return a;
}

TEST(SandboxTest, KeepsTheMachinesFilesUsersAndPortsOutOfReach) {
  const Places& p = places();
  // Root passes write checks whatever a folder's mode is, so the W_OK checks below would prove
  // nothing for it.
  EXPECT_NE(::geteuid(), 0u);
  EXPECT_EQ(p.home.parent_path(), p.root);

  // The hosts file is the sandbox's copy, replaceable the way the elevated
  // update does it: a new file beside it, renamed over it.
  write_text("/etc/hosts.new", read_text("/etc/hosts") + "127.0.0.1 sandbox-smoke.test\n");
  // The rename swaps the directory entry, so it needs a writable /etc and would fail if hosts were
  // a single mounted file.
  fs::rename("/etc/hosts.new", "/etc/hosts");
  EXPECT_THAT(read_text(p.root / "etc/hosts"), HasSubstr("sandbox-smoke.test"));
  // getent asks the system's own name lookup, so this shows that the new file is used for
  // resolving and not merely present.
  EXPECT_THAT(run({"getent", "hosts", "sandbox-smoke.test"}).stdout_text, HasSubstr("127.0.0.1"));

  // Absolute paths matter here: ditto is run by its full path below, where a PATH entry would not
  // help.
  for (const char* tool : {"/usr/bin/ditto", "/usr/bin/open", "/bin/launchctl"}) {
    EXPECT_EQ(::access(tool, X_OK), 0) << tool;
  }
  for (const char* folder : {"/opt/homebrew", "/usr/local/bin"}) {
    EXPECT_TRUE(fs::is_empty(folder)) << folder;
    EXPECT_EQ(::access(folder, W_OK), 0) << folder;
  }
  // A port already taken would let the later waits succeed against a stranger's listener.
  for (std::uint16_t port : {kPostgresPort, kGatewayPort, kEdgePort})
    EXPECT_FALSE(tcp_port_open(port)) << port;
}

// One road through everything the engine's services need: the database, the
// gateway that answers only while it can log in, and the edge in front.
TEST(SandboxServicesTest, DatabaseGatewayAndEdgeRunAndStopUnderLaunchctl) {
  const Places& p = places();
  // places() lets this one be empty, and joining onto an empty path would give the relative
  // "bin/velmorrane-gateway".
  ASSERT_FALSE(p.bundled.empty()) << "VELMORRANE_SANDBOX_BUNDLED is not set";
  // No check follows because install_postgres_keg ends the process when brew fails.
  const fs::path pgbin = install_postgres_keg();
  const fs::path root = p.home / ".velmorrane";
  const fs::path data = root / "postgres";
  const fs::path logs = root / "logs";
  // This also creates root, the working directory of the gateway and postgres jobs, before either
  // is loaded.
  fs::create_directories(logs);

  // Socket logins are trusted, so psql and createdb can act as postgres without a password. TCP
  // logins must present one, which makes the gateway's health depend on the role and its password
  // really existing.
  auto initdb = run({(pgbin / "initdb").string(), "-D", data.string(), "-U", "postgres", "--auth-local=trust",
                     "--auth-host=scram-sha-256", "--locale=C", "-E", "UTF8"});
  ASSERT_TRUE(initdb.success()) << initdb.stderr_text;
  // PostgreSQL takes the last occurrence of a setting, so appending overrides any earlier port.
  // The old text is read in full before write_text truncates the same file.
  write_text(data / "postgresql.conf", read_text(data / "postgresql.conf") + "\nport = 35432\n");

  const std::string admin_url =
      std::string("postgres://velmorrane:") + kPassword + "@127.0.0.1:35432/velmorrane";
  write_text(
      root / "velmorrane-gateway.json",
      to_pretty_json(Json{{"database_admin_url", admin_url}, {"host", "127.0.0.1"}, {"port", kGatewayPort}}));
  // The gateway is loaded before the database on purpose. Nothing reloads it afterwards, so the
  // later 200 shows that it recovers under launchctl without help.
  AgentPlist gateway = agent("test.smoke.gateway", {(p.bundled / "bin/velmorrane-gateway").string()});
  gateway.working_directory = root;
  gateway.stdout_path = logs / "gateway.log";
  gateway.stderr_path = logs / "gateway.err.log";
  const fs::path gateway_plist = write_agent_plist(gateway);
  ASSERT_TRUE(launchctl("load", gateway_plist).success());
  // Waiting for any answer, not for 503 itself, lets a wrong status fail at once in the next check
  // with its value shown, rather than as a 20 second time-out.
  ASSERT_TRUE(wait_until([] { return health_status(kGatewayPort) != 0; }, 20s))
      << read_text(logs / "gateway.err.log");
  EXPECT_EQ(health_status(kGatewayPort), 503) << "no database yet";

  AgentPlist postgres =
      agent("test.smoke.postgres", {(pgbin / "postgres").string(), "-D", data.string(), "-p", "35432"});
  postgres.environment = {{"LC_ALL", "en_US.UTF-8"}};
  postgres.working_directory = root;
  postgres.stdout_path = logs / "postgres.log";
  postgres.stderr_path = logs / "postgres.log";
  const fs::path postgres_plist = write_agent_plist(postgres);
  ASSERT_TRUE(launchctl("load", postgres_plist).success());
  ASSERT_TRUE(wait_until([] { return tcp_port_open(kPostgresPort); }, 30s))
      << read_text(logs / "postgres.log");
  // The 503 has a different cause now: the server accepts connections, but the login is refused.
  EXPECT_EQ(health_status(kGatewayPort), 503) << "the role does not exist yet";

  // psql and createdb reach the server through its socket in /tmp.
  auto role = run(
      {(pgbin / "psql").string(), "-p", "35432", "-U", "postgres", "-d", "postgres", "-v", "ON_ERROR_STOP=1"},
      std::string("CREATE ROLE velmorrane LOGIN SUPERUSER PASSWORD '") + kPassword + "';\n");
  // ON_ERROR_STOP is what makes psql exit with an error when the SQL from its input fails; without
  // it this check would pass and the gateway would stay at 503.
  ASSERT_TRUE(role.success()) << role.stderr_text;
  auto database =
      run({(pgbin / "createdb").string(), "-p", "35432", "-U", "postgres", "-O", "velmorrane", "velmorrane"});
  // The owner given with `-O` must already exist, so this has to come after the role.
  ASSERT_TRUE(database.success()) << database.stderr_text;
  EXPECT_TRUE(wait_until([] { return health_status(kGatewayPort) == 200; }, 20s));

  const fs::path caddyfile = root / "edge/Caddyfile";
  write_text(caddyfile,
             "{\n    auto_https off\n}\n\nhttp://127.0.0.1:35480 {\n    root * " +
                 (p.bundled / "web").string() +
                 "\n    file_server\n    handle /api/* {\n        reverse_proxy 127.0.0.1:38080\n    }\n}");
  // The Caddyfile's path is an argument of its own, which is how processes_with_argument finds
  // this process after the unload.
  AgentPlist edge =
      agent("test.smoke.edge", {(p.bundled / "bin/caddy").string(), "run", "--config", caddyfile.string()});
  edge.stdout_path = logs / "edge.log";
  edge.stderr_path = logs / "edge.err.log";
  const fs::path edge_plist = write_agent_plist(edge);
  ASSERT_TRUE(launchctl("load", edge_plist).success());
  ASSERT_TRUE(wait_until([] { return health_status(kEdgePort) == 200; }, 30s))
      << read_text(logs / "edge.err.log");
  EXPECT_THAT(http_get(kEdgePort, "/").body, HasSubstr("velmorrane-test-web"));

  // The database goes first, while the gateway and the edge still run, so that its loss can be
  // observed through both.
  ASSERT_TRUE(launchctl("unload", postgres_plist).success());
  // There is no wait here, so unload must not return before the program is gone. The data folder
  // is postgres's own `-D` argument.
  EXPECT_THAT(processes_with_argument(data.string()), IsEmpty());
  EXPECT_FALSE(tcp_port_open(kPostgresPort));
  EXPECT_EQ(health_status(kEdgePort), 503) << "the login fails once the database is gone";

  ASSERT_TRUE(launchctl("unload", gateway_plist).success());
  ASSERT_TRUE(launchctl("unload", edge_plist).success());
  EXPECT_THAT(processes_with_argument(caddyfile.string()), IsEmpty());
  EXPECT_THAT(processes_with_argument((p.bundled / "bin/velmorrane-gateway").string()), IsEmpty());
  EXPECT_FALSE(tcp_port_open(kGatewayPort));
  EXPECT_FALSE(tcp_port_open(kEdgePort));
  // An exact match with the bare header shows that no job at all remains loaded, not just that
  // these three are gone.
  EXPECT_EQ(run({"launchctl", "list"}).stdout_text, "PID\tStatus\tLabel\n");
}

// Picks the number out of the job's listing. The marker is 8 characters long, so `"PID" = 412;` is
// parsed from "412;" and stol stops at the semicolon, giving 412. A listing without a PID gives 0,
// which callers read as not running.
pid_t listed_pid(const std::string& label) {
  auto out = run({"launchctl", "list", label});
  auto at = out.stdout_text.find("\"PID\" = ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(out.stdout_text.substr(at + 8)));
}

TEST(SandboxServicesTest, LaunchctlRestartsKeptAliveProgramsAndStopsThemWhole) {
  // The shell's child shares its process group and must go with it.
  const fs::path plist = write_agent_plist(agent("test.smoke.sleeper", {"/bin/sh", "-c", "sleep 3601; :"}));
  ASSERT_TRUE(launchctl("load", plist).success());
  // Asked once, without waiting, so load must have started the program by the time it returns.
  const pid_t first = listed_pid("test.smoke.sleeper");
  // This guards the kill below: a pid of 0 would send the signal to the test's own process group.
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_TRUE(wait_until(
      [&] {
        // The pid is 0 while nothing runs, and may still be the old one just after the kill; only
        // a new, positive pid proves a restart.
        pid_t now = listed_pid("test.smoke.sleeper");
        return now > 0 && now != first;
      },
      20s));
  // The match is on whole arguments, so it finds sleep itself and not the shell, whose argument is
  // "sleep 3601; :". The trailing `:` keeps the shell from replacing itself with sleep, so there
  // really is a child to stop.
  ASSERT_TRUE(wait_until([] { return !processes_with_argument("3601").empty(); }, 10s));
  ASSERT_TRUE(launchctl("unload", plist).success());
  EXPECT_THAT(processes_with_argument("3601"), IsEmpty());
  // The label must be unknown to launchctl now, not merely listed without a running program.
  EXPECT_EQ(run({"launchctl", "list", "test.smoke.sleeper"}).exit_code, 113);

  // A program that ignores SIGTERM is killed once its exit time-out passes.
  AgentPlist stubborn_agent = agent("test.smoke.stubborn", {"/bin/sh", "-c", "trap '' TERM; sleep 3602; :"});
  // The short limit keeps the unload below from waiting long for a program that will not leave by
  // itself.
  stubborn_agent.exit_timeout = 1;
  const fs::path stubborn = write_agent_plist(stubborn_agent);
  ASSERT_TRUE(launchctl("load", stubborn).success());
  // The shell starts sleep only after setting its trap, so seeing sleep proves that SIGTERM is
  // already ignored. Unloading earlier could end the shell the ordinary way. Sleep inherits the
  // ignored signal, so it needs the kill too.
  ASSERT_TRUE(wait_until([] { return !processes_with_argument("3602").empty(); }, 10s));
  ASSERT_TRUE(launchctl("unload", stubborn).success());
  EXPECT_THAT(processes_with_argument("3602"), IsEmpty());

  // Without RunAtLoad and KeepAlive a job is loaded but not started.
  AgentPlist idle_agent = agent("test.smoke.idle", {"/bin/sh", "-c", "sleep 3603; :"});
  idle_agent.run_at_load = false;
  idle_agent.keep_alive = false;
  const fs::path idle = write_agent_plist(idle_agent);
  ASSERT_TRUE(launchctl("load", idle).success());
  // The exact text also confirms that both earlier jobs have left the list.
  EXPECT_EQ(run({"launchctl", "list"}).stdout_text, "PID\tStatus\tLabel\n-\t0\ttest.smoke.idle\n");
  EXPECT_THAT(processes_with_argument("3603"), IsEmpty());
}

TEST(SandboxToolsTest, BrewModesPlaceTheKegOrNot) {
  // Success and placed tools are separate because "no-tools" reports success and leaves nothing
  // behind, so an exit status alone does not prove an installation.
  struct Case {
    const char* mode;
    bool succeeds;
    bool places_tools;
  };
  for (const Case& c :
       {Case{"succeed", true, true}, Case{"fail", false, false}, Case{"no-tools", true, false}}) {
    // Each mode gets its own prefix; otherwise the tools placed by "succeed" would still be there
    // when the other two modes are checked.
    const fs::path prefix = places().home / "brew" / c.mode;
    EnvChanges env{{"VELMORRANE_TEST_BREW_MODE", c.mode}, {"VELMORRANE_TEST_BREW_PREFIX", prefix.string()}};
    auto install = run({"brew", "install", "postgresql@16"}, std::nullopt, env);
    auto link = run({"brew", "link", "postgresql@16", "--force"}, std::nullopt, env);
    EXPECT_EQ(install.success(), c.succeeds) << c.mode << ": " << install.stderr_text;
    EXPECT_EQ(link.success(), c.succeeds) << c.mode << ": " << link.stderr_text;
    if (!c.succeeds) {
      EXPECT_THAT(install.stderr_text, HasSubstr("Error:")) << c.mode;
    }
    // Tools are looked for both in the keg and in the prefix's bin. is_regular_file follows links,
    // so a working link counts and a dangling one does not.
    for (const char* tool : {"initdb", "pg_ctl", "postgres", "psql", "createdb"}) {
      EXPECT_EQ(fs::is_regular_file(prefix / "opt/postgresql@16/bin" / tool), c.places_tools)
          << c.mode << " " << tool;
      EXPECT_EQ(fs::is_regular_file(prefix / "bin" / tool), c.places_tools) << c.mode << " " << tool;
    }
  }
  // Running a placed tool shows it is a working program. The text matches any major version from
  // 10 to 19.
  auto version = run({(places().home / "brew/succeed/bin/initdb").string(), "--version"});
  EXPECT_THAT(version.stdout_text, HasSubstr("(PostgreSQL) 1"));
}

TEST(SandboxToolsTest, DittoCopiesBundlesAndOpenStartsThem) {
  const Places& p = places();
  const fs::path source = p.home / "fixture/Demo.app";
  write_text(source / "Contents/MacOS/demo", "#!/bin/sh\n");
  // Modes are set explicitly because write_text leaves them to the umask; 0755 and 0444 differ, so
  // a copy that gave every file one mode would be noticed.
  fs::permissions(source / "Contents/MacOS/demo", fs::perms(0755));
  write_text(source / "Contents/readonly.txt", "x");
  fs::permissions(source / "Contents/readonly.txt", fs::perms(0444));
  fs::create_symlink("MacOS/demo", source / "Contents/link");

  const fs::path copy = p.home / "Applications/Demo.app";
  auto copied = run({"/usr/bin/ditto", source.string(), copy.string()});
  ASSERT_TRUE(copied.success()) << copied.stderr_text;
  EXPECT_EQ(fs::status(copy / "Contents/MacOS/demo").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(copy / "Contents/readonly.txt").permissions(), fs::perms(0444));
  // The link must stay a link with its relative target; a followed link or a target rewritten to
  // an absolute path fails here.
  ASSERT_TRUE(fs::is_symlink(copy / "Contents/link"));
  EXPECT_EQ(fs::read_symlink(copy / "Contents/link"), "MacOS/demo");

  struct Failure {
    const char* name;
    std::vector<std::string> argv;
    EnvChanges env;
    std::string expected_error;
  };
  const fs::path locked = p.home / "locked";
  fs::create_directories(locked);
  // Mode 0555 allows entering the folder but not creating anything in it, which holds only because
  // the tests do not run as root.
  fs::permissions(locked, fs::perms(0555));
  for (const Failure& f : {
           Failure{"missing source",
                   {"/usr/bin/ditto", (p.home / "nothing.app").string(), (p.home / "x.app").string()},
                   {},
                   "ditto: " + (p.home / "nothing.app").string() + ": No such file or directory"},
           Failure{"unwritable destination",
                   {"/usr/bin/ditto", source.string(), (locked / "Demo.app").string()},
                   {},
                   "Permission denied"},
       }) {
    auto out = run(f.argv, std::nullopt, f.env);
    EXPECT_EQ(out.exit_code, 1) << f.name;
    EXPECT_THAT(out.stderr_text, HasSubstr(f.expected_error)) << f.name;
  }
  auto killed = run({"/usr/bin/ditto", source.string(), (p.home / "y.app").string()}, std::nullopt,
                    {{"VELMORRANE_TEST_DITTO_MODE", "signal"}});
  EXPECT_EQ(killed.term_signal, SIGKILL);

  ASSERT_FALSE(p.bundled.empty()) << "VELMORRANE_SANDBOX_BUNDLED is not set";
  const fs::path app = p.home / "Applications/Velmorrane.app";
  ASSERT_TRUE(
      run({"/usr/bin/ditto", (p.bundled / "explorer/Velmorrane.app").string(), app.string()}).success());
  auto opened = run({"open", app.string()});
  ASSERT_TRUE(opened.success()) << opened.stderr_text;
  // The log is written by the opened program in its own time. read_text gives an empty string for
  // a missing file too, so the wait covers both stages.
  EXPECT_TRUE(wait_until([&] { return !read_text(p.state / "explorer-started.log").empty(); }, 10s));
  EXPECT_THAT(read_text(p.state / "explorer-started.log"), HasSubstr("args=0 home=" + p.home.string()));

  auto missing = run({"open", (p.home / "Nothing.app").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.stderr_text, HasSubstr("does not exist"));
}

}  // namespace
}  // namespace velmorrane::sandbox
