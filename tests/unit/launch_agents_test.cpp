/*
 * Runs the macOS service code against a scratch home folder and checks what it leaves behind:
 * plists, logs, modes and the commands it ran. The plist tests compare the rendered text with
 * golden files and with what Python's plistlib reads. The ServiceOperations tests put shell
 * scripts in place of launchctl and pg_ctl; these append their arguments to one log, so the order
 * of calls across both tools can be compared as one text. A missing log therefore means that no
 * logging script ran, and a test that wants the calls of one step alone removes the log before it.
 */
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_scratch.hpp"
#include "self_hosted/platform_macos.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::self_hosted {
namespace {
namespace fs = std::filesystem;
using namespace velmorrane::testing;

const fs::path GOLDEN_DIR = fs::path(VELMORRANE_SOURCE_DIR) / "tests/golden/launch_agents";

TEST(LaunchAgentPlists, MatchGoldenFiles) {
  const auto agent_records =
      launch_agent_specs("/Users/alice/.velmorrane", "/opt/homebrew/opt/postgresql@16/bin");
  for (const auto& agent : agent_records) {
    SCOPED_TRACE(agent.label);
    const std::string golden = read_text(GOLDEN_DIR / (agent.label + ".plist"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(render_launch_agent_plist(agent), golden);
  }
}

// What an independent plist reader makes of a file, as JSON.
nlohmann::json parse_with_plistlib(const fs::path& plist) {
  ProcessSpec call;
  call.program = "python3";
  // With -c, Python puts the first argument after the script in sys.argv[1]. The path travels
  // there and is not pasted into the script, so spaces in it need no quoting.
  call.args = {"-c",
               "import json, plistlib, sys\n"
               "with open(sys.argv[1], 'rb') as f:\n"
               "    print(json.dumps(plistlib.load(f)))\n",
               plist.string()};
  auto out = run_process(call);
  EXPECT_TRUE(out.ok());
  if (!out) return nullptr;
  EXPECT_TRUE(out->success()) << out->stderr_text;
  // The false turns exceptions off: output that is not JSON gives a discarded value, which equals
  // none of the expected objects, so the caller's comparison fails instead of the test throwing.
  return nlohmann::json::parse(out->stdout_text, nullptr, false);
}

TEST(LaunchAgentPlists, ReadBackByAnIndependentParserWhateverThePathsHold) {
  struct Case {
    std::string root;
    std::string pg_bin;
  };
  // The second row holds &, < and >, which XML reserves, as well as spaces and a non-ASCII letter.
  // The plist has to escape the reserved ones so that the parser gives back the plain paths.
  const std::vector<Case> cases = {
      {"/Users/alice/.velmorrane", "/opt/homebrew/opt/postgresql@16/bin"},
      {"/Users/A & B <x> Zoë/.velmorrane", "/opt/pg & <tools>/bin"},
  };
  ScratchDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const std::string& r = c.root;
    // One object for each agent, in the order launch_agent_specs returns them, as the loop below
    // pairs them by index. Whole objects are compared, so a key too many fails as well as a
    // missing one: the edge agent has no WorkingDirectory, and PostgreSQL alone sends both streams
    // to one log.
    const nlohmann::json expected[] = {
        {{"Label", "app.velmorrane.postgres"},
         {"EnvironmentVariables", {{"LC_ALL", "en_US.UTF-8"}}},
         {"ProgramArguments", {c.pg_bin + "/postgres", "-D", r + "/postgres", "-p", "35432"}},
         {"WorkingDirectory", r},
         {"StandardOutPath", r + "/logs/postgres.log"},
         {"StandardErrorPath", r + "/logs/postgres.log"},
         {"RunAtLoad", true},
         {"KeepAlive", true}},
        {{"Label", "app.velmorrane.gateway"},
         {"ProgramArguments", {r + "/bin/velmorrane-gateway"}},
         {"WorkingDirectory", r},
         {"StandardOutPath", r + "/logs/gateway.log"},
         {"StandardErrorPath", r + "/logs/gateway.err.log"},
         {"RunAtLoad", true},
         {"KeepAlive", true}},
        {{"Label", "app.velmorrane.edge"},
         {"ProgramArguments", {r + "/bin/caddy", "run", "--config", r + "/edge/Caddyfile"}},
         {"StandardOutPath", r + "/logs/edge.log"},
         {"StandardErrorPath", r + "/logs/edge.err.log"},
         {"RunAtLoad", true},
         {"KeepAlive", true}},
    };
    const auto agent_records = launch_agent_specs(c.root, c.pg_bin);
    for (std::size_t i = 0; i < agent_records.size(); ++i) {
      const fs::path file = tmp.path() / (agent_records[i].label + ".plist");
      ASSERT_TRUE(write_file_atomic(file, render_launch_agent_plist(agent_records[i])).ok());
      EXPECT_EQ(parse_with_plistlib(file), expected[i]) << agent_records[i].label;
    }
  }
}

// A home folder, stand-in launchctl and pg_ctl that record their calls in one
// log, and a PostgreSQL program folder holding the server.
class ServiceOperations : public ::testing::Test {
 protected:
  // The scripts must exist before a test calls the installer. PATH holds one empty folder, so a
  // program looked up by name is not found unless a test puts it there, and the machine's own
  // launchctl cannot be picked up that way.
  ServiceOperations()
      : home_env_("HOME", (tmp_.path() / "home").string()),
        path_env_("PATH", (tmp_.path() / "empty-bin").string()),
        paths_(stand_in_paths()) {
    fs::create_directories(home());
    fs::create_directories(tmp_.path() / "empty-bin");
    set_launchctl("exit 0");
    write_script(pg_bin() / "postgres", "exit 0");
    write_script(pg_bin() / "pg_ctl", "echo \"pg_ctl $*\" >> '" + log().string() + "'");
  }

  SystemPaths stand_in_paths() const {
    SystemPaths p = SystemPaths::under(tmp_.path() / "system");
    p.launchctl = tmp_.path() / "tools" / "launchctl";
    return p;
  }

  // The call is logged before the ending runs, so a script that ends with exit 1 still leaves its
  // line. Calling this again replaces the script but not the log.
  void set_launchctl(const std::string& ending) {
    write_script(tmp_.path() / "tools" / "launchctl",
                 "echo \"launchctl $*\" >> '" + log().string() + "'\n" + ending);
  }

  MacOsInstaller installer() const {
    fs::path bin = pg_bin();
    return MacOsInstaller(
        paths_,
        [bin](const std::string& name) -> std::optional<fs::path> {
          if (!fs::is_regular_file(bin / name)) return std::nullopt;
          return bin / name;
        },
        [](const fs::path&, std::uint16_t) -> Status { return fail("not used"); });
  }

  fs::path home() const { return tmp_.path() / "home"; }
  fs::path root() const { return home() / ".velmorrane"; }
  fs::path agents() const { return home() / "Library" / "LaunchAgents"; }
  fs::path pg_bin() const { return tmp_.path() / "pg" / "bin"; }
  fs::path log() const { return tmp_.path() / "calls.log"; }
  fs::path plist(std::string_view label) const { return agent_plist_path(agents(), label); }

  // Gives the exact line the script logs: its name, the arguments joined by single spaces as $*
  // does, and the newline of echo.
  std::string launchctl_line(std::string_view verb, std::string_view label) const {
    return "launchctl " + std::string(verb) + " -w " + plist(label).string() + "\n";
  }

  // Members are built in the order they are declared, and the three below take their paths from
  // tmp_, so it has to stay first. They are also destroyed before it.
  ScratchDir tmp_;
  ScopedEnv home_env_;
  ScopedEnv path_env_;
  SystemPaths paths_;
};

TEST_F(ServiceOperations, StartWritesThreePlistsAndLoadsThemInOrder) {
  // launchd refusing a plist (a failing load) still counts as loaded: the
  // readiness checks find out later.
  for (const char* load_ending : {"exit 0", "exit 1"}) {
    SCOPED_TRACE(load_ending);
    set_launchctl(load_ending);
    // The script appends, so without this the second pass would find the calls of both passes. On
    // the first pass there is no file yet, which fs::remove takes without an error.
    fs::remove(log());

    ASSERT_TRUE(installer().start_services(root()).ok());

    const auto agent_records = launch_agent_specs(root(), pg_bin());
    std::string expected_calls;
    // Each agent gives two lines, unload then load, before the next one starts; with three agents
    // the log holds six lines. The unload is expected on a first start too, when nothing has been
    // loaded yet.
    for (const auto& agent : agent_records) {
      EXPECT_EQ(read_text(plist(agent.label)), render_launch_agent_plist(agent));
      struct stat st {};
      ASSERT_EQ(::stat(plist(agent.label).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
      expected_calls += launchctl_line("unload", agent.label) + launchctl_line("load", agent.label);
    }
    EXPECT_EQ(read_text(log()), expected_calls);
  }
}

// lstat looks at the path itself, so a link would give its own mode and not that of its target. A
// path that cannot be looked up gives 0, which matches none of the modes the tests expect.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(ServiceOperations, TheServicesLogsArePrivateBeforeAnyServiceWrites) {
  // An older installation left its logs open to others; what they hold stays.
  // The folder was there, so it keeps the mode its owner gave it.
  fs::create_directories(root() / "logs");
  // This one file exists beforehand with mode 0644. The loop below must find it at 0600 like the
  // others, which start_services has to create itself, as the launchctl script starts no service.
  ASSERT_TRUE(write_file_atomic_mode(root() / "logs" / "gateway.log", "older\n", 0644).ok());
  ::chmod((root() / "logs").c_str(), 0755);

  ASSERT_TRUE(installer().start_services(root()).ok());

  EXPECT_EQ(mode_of(root() / "logs"), 0755u);
  for (const auto& agent : launch_agent_specs(root(), pg_bin())) {
    for (const auto& path : {agent.standard_out_path, agent.standard_error_path}) {
      EXPECT_EQ(mode_of(path), 0600u) << path;
      EXPECT_TRUE(fs::is_regular_file(path)) << path;
    }
  }
  EXPECT_EQ(read_text(root() / "logs" / "gateway.log"), "older\n");
}

TEST_F(ServiceOperations, StartRefusesWithoutUsablePostgresAndWritesNothing) {
  const fs::path client_only = tmp_.path() / "client-only";
  write_script(client_only / "pg_ctl", "exit 0");
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<fs::path> pg_ctl;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no HOME", std::nullopt, pg_bin() / "pg_ctl", "HOME not set"},
      {"no pg_ctl", home().string(), std::nullopt, "pg_ctl not found"},
      {"pg_ctl without folder", home().string(), fs::path("pg_ctl"), "Invalid pg_ctl path"},
      {"no server beside pg_ctl", home().string(), client_only / "pg_ctl",
       "PostgreSQL server binary not found next to pg_ctl at " + client_only.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv home("HOME", c.home);
    MacOsInstaller installer(
        paths_, [&](const std::string&) { return c.pg_ctl; },
        [](const fs::path&, std::uint16_t) -> Status { return {}; });
    auto started = installer.start_services(root());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.message);
    EXPECT_FALSE(fs::exists(agents()));
    EXPECT_FALSE(fs::exists(log()));
  }
}

// launchd runs every plist in LaunchAgents as the user: a folder another
// account may change (or a Library where it could put its own LaunchAgents)
// is refused by name, with the command that mends it, before anything is
// written or loaded.
TEST_F(ServiceOperations, StartRefusesAnAgentsFolderOtherAccountsMayChange) {
  const fs::path library = agents().parent_path();
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  struct Row {
    std::string name;
    std::function<void()> plant;
    std::string message;  // "{lib}" and "{agents}" stand for the folders
  };
  const std::vector<Row> rows = {
      {"LaunchAgents 0777", [&] { ::chmod(agents().c_str(), 0777); },
       "Not using the folder {agents}: other accounts may write in it. To let only this user write in it, "
       "run: "
       "chmod go-w '{agents}'"},
      {"Library 0775 and LaunchAgents 0777",
       [&] {
         ::chmod(library.c_str(), 0775);
         ::chmod(agents().c_str(), 0777);
       },
       "Not using the folders {lib} and {agents}: other accounts may write in them. To let only this user "
       "write "
       "in them, run: chmod go-w '{lib}' '{agents}'"},
      {"LaunchAgents of another account", [&] { ASSERT_EQ(::chown(agents().c_str(), 4242, 4242), 0); },
       "Not using the folder {agents}: {agents} belongs to uid 4242"},
      {"LaunchAgents a link into a folder everyone may write in",
       [&] {
         fs::remove(agents());
         fs::create_directories(elsewhere);
         ::chmod(elsewhere.c_str(), 0777);
         fs::create_directory_symlink(elsewhere, agents());
       },
       "Not following the link {agents} to {elsewhere}: other accounts may write in {elsewhere}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh Library, so a mode, owner or link planted by one row cannot
    // decide the next. The agents folder must exist before plant changes it.
    fs::remove_all(library);
    fs::remove_all(elsewhere);
    fs::create_directories(agents());
    row.plant();
    auto started = installer().start_services(root());
    ASSERT_FALSE(started.ok());
    // The marks are filled in here because the scratch paths are known at run time. The inner loop
    // searches again after each replacement, as a message can name one folder several times.
    std::string expected = row.message;
    for (const auto& [mark, path] :
         {std::pair{std::string("{lib}"), library}, std::pair{std::string("{agents}"), agents()},
          std::pair{std::string("{elsewhere}"), elsewhere}})
      for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
        expected.replace(at, mark.size(), path.string());
    EXPECT_EQ(started.error(), expected);
    // For the link row this looks through the link into elsewhere, so a plist written there would
    // show too.
    EXPECT_TRUE(fs::is_empty(agents())) << "no plist is written";
    EXPECT_FALSE(fs::exists(root() / "logs")) << "nothing is written";
    EXPECT_FALSE(fs::exists(log())) << "nothing is loaded";
  }
}

TEST_F(ServiceOperations, StartStopsAtTheFirstPlistThatCannotBeWritten) {
  fs::create_directories(plist(GATEWAY_AGENT_LABEL));  // a folder where the file goes
  auto started = installer().start_services(root());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Is a directory");
  // The agents are written in the order postgres, gateway, edge. The first is in place, the second
  // fails and the third is not reached; since no call was logged, loading waits until the writing
  // is done.
  EXPECT_TRUE(fs::is_regular_file(plist(POSTGRES_AGENT_LABEL)));
  EXPECT_FALSE(fs::exists(plist(EDGE_AGENT_LABEL)));
  EXPECT_FALSE(fs::exists(log())) << "nothing is loaded";
}

TEST_F(ServiceOperations, LoadFailsOnlyWhenLaunchctlCannotStart) {
  // Nothing exists under this folder, and PATH holds an empty one, so launchctl is found in
  // neither place.
  const SystemPaths missing = SystemPaths::under(tmp_.path() / "nowhere");
  auto loaded = load_agent(agents(), EDGE_AGENT_LABEL, missing);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "launchctl load app.velmorrane.edge: No such file or directory");
}

TEST_F(ServiceOperations, LaunchctlIsTakenFromPathWhenTheSystemPathHasNone) {
  const SystemPaths missing = SystemPaths::under(tmp_.path() / "nowhere");
  // The copy keeps the script's permissions and the log path written inside it, so it can run from
  // PATH and logs to the same file.
  fs::copy_file(tmp_.path() / "tools" / "launchctl", tmp_.path() / "empty-bin" / "launchctl");
  ASSERT_TRUE(load_agent(agents(), EDGE_AGENT_LABEL, missing).ok());
  EXPECT_EQ(read_text(log()),
            launchctl_line("unload", EDGE_AGENT_LABEL) + launchctl_line("load", EDGE_AGENT_LABEL));
}

TEST_F(ServiceOperations, StopEndsGatewayAndEdgeBeforePostgresAndRemovesEveryPlist) {
  ASSERT_TRUE(installer().start_services(root()).ok());
  fs::create_directories(root() / "postgres");
  ASSERT_TRUE(write_file_atomic(root() / "postgres" / "PG_VERSION", "17\n").ok());
  fs::remove(log());

  ASSERT_TRUE(installer().stop_services(root()).ok());

  // PostgreSQL's agent goes before pg_ctl, or it would start the server again.
  EXPECT_EQ(read_text(log()), launchctl_line("unload", GATEWAY_AGENT_LABEL) +
                                  launchctl_line("unload", EDGE_AGENT_LABEL) +
                                  launchctl_line("unload", POSTGRES_AGENT_LABEL) + "pg_ctl stop -D " +
                                  (root() / "postgres").string() + " -m fast\n");
  for (auto label : AGENT_LABELS) EXPECT_FALSE(fs::exists(plist(label))) << label;
  EXPECT_TRUE(fs::exists(root() / "postgres" / "PG_VERSION")) << "the data stays";
}

TEST_F(ServiceOperations, StopWithNothingInstalledRunsNothing) {
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(installer().stop_services(root()).ok());
    EXPECT_FALSE(fs::exists(log()));
  }
}

TEST_F(ServiceOperations, LayoutCreatesTheServiceFolders) {
  ASSERT_TRUE(installer().ensure_layout(root()).ok());
  EXPECT_TRUE(fs::is_directory(root() / "postgres"));
  EXPECT_TRUE(fs::is_directory(root() / "logs"));
  EXPECT_EQ(mode_of(root() / "logs"), 0700u);

  // A file stands where the root should be, so no folder can be made in it. The error names the
  // root and ends with the system's text.
  const fs::path file_root = tmp_.path() / "a-file";
  ASSERT_TRUE(write_file_atomic(file_root, "x").ok());
  auto laid_out = installer().ensure_layout(file_root);
  ASSERT_FALSE(laid_out.ok());
  EXPECT_EQ(laid_out.error(), "Cannot create the folder " + file_root.string() + ": Not a directory");
}

TEST(EnsurePostgres, NeedsADataFolderWithAParent) {
  struct Case {
    fs::path data_dir;
    bool reaches_cluster;
  };
  // A bare name such as postgres has an empty parent path, and / has no folder above it. The last
  // row ends in a slash and must reach the cluster call unchanged, since paths with and without
  // that slash compare unequal.
  const std::vector<Case> cases = {
      {"/", false},
      {"postgres", false},
      {"", false},
      {"/Users/alice/.velmorrane/postgres", true},
      {"/Users/alice/.velmorrane/postgres/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_dir.string());
    // Stays empty unless the cluster call runs. That call fails on purpose, so both kinds of row
    // end in a failure and the message tells them apart.
    std::optional<std::pair<fs::path, std::uint16_t>> called;
    MacOsInstaller installer(
        SystemPaths{}, [](const std::string&) { return std::optional<fs::path>(); },
        [&](const fs::path& data, std::uint16_t port) -> Status {
          called.emplace(data, port);
          return fail("cluster says no");
        });
    auto result = installer.ensure_postgres(c.data_dir, 35432);
    ASSERT_FALSE(result.ok());
    if (c.reaches_cluster) {
      EXPECT_EQ(result.error(), "cluster says no");
      ASSERT_TRUE(called);
      EXPECT_EQ(called->first, c.data_dir);
      EXPECT_EQ(called->second, 35432);
    } else {
      EXPECT_EQ(result.error(), "Invalid PostgreSQL data directory.");
      EXPECT_FALSE(called);
    }
  }
}

}  // namespace
}  // namespace velmorrane::self_hosted
