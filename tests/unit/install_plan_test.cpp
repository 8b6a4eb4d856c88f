/*
 * Builds install plans for simulated machines and compares the actions, readiness and JSON with
 * literal expectations. A Machine holds the simulated ports, tools and commands, and probes_for
 * turns it into the probes that build_install_plan receives. The installer profile, the cluster
 * marker and the bundled resources are instead real entries in a temporary folder, so they have to
 * be laid out before the plan is built. Two tests run tables of cases, the default probes are
 * tried against a sandboxed system root, and the JSON test serialises hand-built values without
 * planning anything.
 */
#include "self_hosted/install_plan.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "plan_test_support.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::Machine;
using testing::probes_for;
using testing::TempDir;
using testing::touch;
namespace fs = std::filesystem;

// The pointer is null when no action has the id, which tests also use to prove an action absent.
// It points into plan.actions, so the plan has to outlive it.
const PlannedAction* find_action(const InstallPlan& plan, const std::string& id) {
  return testing::find_by_id(plan.actions, id);
}

// The search starts again from the beginning after each replacement, so root must not contain the
// mark itself. With root "/t/.velmorrane", "under {root}/postgres." becomes "under
// /t/.velmorrane/postgres."; text without the mark comes back unchanged.
std::string replace_root(std::string text, const std::string& root) {
  const std::string mark = "{root}";
  for (auto pos = text.find(mark); pos != std::string::npos; pos = text.find(mark))
    text.replace(pos, mark.size(), root);
  return text;
}

// An unset path means the program was not found. The version is set independently of the paths, so
// a case can describe a version known without any initdb, as when only psql reports one.
PostgresToolStatus tools(bool initdb, bool pg_ctl, std::optional<std::uint32_t> major) {
  PostgresToolStatus t;
  if (initdb) t.initdb_path = "/opt/homebrew/bin/initdb";
  if (pg_ctl) t.pg_ctl_path = "/opt/homebrew/bin/pg_ctl";
  t.major_version = major;
  return t;
}

// Holds what varies between cases; the ids and requires_admin are the same in each case and are
// checked directly in the loop.
struct ExpectedAction {
  std::string label;
  ActionCategory category;
  ActionState state;
  std::string detail;  // "{root}" stands for the install root
  // Compared as a whole optional, so nullopt demands that the action has no remedy.
  std::optional<std::string> remedy;
};

struct PlanCase {
  const char* name;
  Machine machine;
  // Creates the installer profile, which turns busy ports from a blocker into a sign of an earlier
  // installation.
  bool profile;
  // Creates the PG_VERSION marker, which settles the postgres action before any tools are
  // considered.
  bool cluster;
  ExpectedAction ports;
  ExpectedAction postgres;
  bool ready;
  // True in the cases whose postgres action is WillInstall; a Blocked package action leaves it
  // false.
  bool needs_system_packages;
};

const ExpectedAction PORTS_FREE{"Network ports", ActionCategory::Network, ActionState::Satisfied,
                                "Ports 35432, 38080, and 35480 are available.", std::nullopt};
const ExpectedAction HOMEBREW_WILL_INSTALL{
    "PostgreSQL 16 (Homebrew)", ActionCategory::SystemPackage, ActionState::WillInstall,
    "brew install postgresql@16. Dedicated cluster on port 35432 under {root}/postgres.", std::nullopt};
// Differs from HOMEBREW_WILL_INSTALL in state and remedy only. The detail still names the brew
// command, so the state is what tells the two apart.
const ExpectedAction HOMEBREW_BLOCKED{
    "PostgreSQL 16 (Homebrew)", ActionCategory::SystemPackage, ActionState::Blocked,
    "brew install postgresql@16. Dedicated cluster on port 35432 under {root}/postgres.",
    "Install Homebrew (https://brew.sh) or place PostgreSQL 16+ tools on PATH."};
// Label and category change when a cluster exists, but the action keeps the id "postgres" and its
// place in the plan.
const ExpectedAction CLUSTER{"PostgreSQL cluster", ActionCategory::VelmorraneData, ActionState::Satisfied,
                             "Velmorrane database already initialized at {root}/postgres.", std::nullopt};

// Machine fields not set here keep their defaults. The cases that expect a ready plan depend on
// launchctl being available by default, since its absence blocks the plan.
Machine with(std::set<std::uint16_t> busy, bool brew, PostgresToolStatus t) {
  Machine m;
  m.busy_ports = std::move(busy);
  m.brew = brew;
  m.tools = std::move(t);
  return m;
}

// The rows fix the precedence for PostgreSQL. An existing cluster wins even over version 14 tools.
// Without one, a version 15 initdb blocks, with or without pg_ctl. Version 16 with both programs
// is used as found. An initdb that lacks pg_ctl or a readable version leads to the Homebrew
// install even where brew is false, while a bare version 17 without initdb or brew is blocked.
TEST(InstallPlan, PortsAndPostgresActionsFollowTheMachine) {
  // For the ports, the profile decides: 38080 busy without a profile is Blocked and the plan is
  // not ready, whereas all three ports busy with a profile is Satisfied, though it still carries a
  // remedy. A cluster without a profile does not excuse busy ports.
  const std::vector<PlanCase> cases = {
      {"fresh Mac with Homebrew", with({}, true, tools(false, false, {})), false, false, PORTS_FREE,
       HOMEBREW_WILL_INSTALL, true, true},
      {"fresh Mac without Homebrew", with({}, false, tools(false, false, {})), false, false, PORTS_FREE,
       HOMEBREW_BLOCKED, false, false},
      {"after a successful installation",
       with({35432, 38080, 35480}, false, tools(false, false, {})),
       true,
       true,
       {"Network ports", ActionCategory::Network, ActionState::Satisfied,
        "In use (may be a previous Velmorrane install): PostgreSQL (35432), Gateway API (38080), Web UI "
        "(edge) "
        "(35480).",
        "Stop existing Velmorrane services or choose a clean install directory."},
       CLUSTER,
       true,
       false},
      {"foreign program on the gateway port",
       with({38080}, true, tools(true, true, 16)),
       false,
       false,
       {"Network ports", ActionCategory::Network, ActionState::Blocked, "In use: Gateway API (38080).",
        "Stop the program using these ports, or uninstall the conflicting service."},
       {"PostgreSQL 16+", ActionCategory::SystemPackage, ActionState::Satisfied,
        "Found at /opt/homebrew/bin/initdb. Express install will create a dedicated cluster on port 35432.",
        std::nullopt},
       false,
       false},
      {"two busy ports and a cluster but no profile",
       with({35432, 35480}, true, tools(false, false, {})),
       false,
       true,
       {"Network ports", ActionCategory::Network, ActionState::Blocked,
        "In use: PostgreSQL (35432), Web UI (edge) (35480).",
        "Stop the program using these ports, or uninstall the conflicting service."},
       CLUSTER,
       false,
       false},
      {"PostgreSQL 15 tools",
       with({}, true, tools(true, true, 15)),
       false,
       false,
       PORTS_FREE,
       {"PostgreSQL 16+", ActionCategory::SystemPackage, ActionState::Blocked,
        "PostgreSQL 15 found; version 16+ is required.", "brew install postgresql@16"},
       false,
       false},
      {"PostgreSQL 15 initdb without pg_ctl",
       with({}, false, tools(true, false, 15)),
       false,
       false,
       PORTS_FREE,
       {"PostgreSQL 16+", ActionCategory::SystemPackage, ActionState::Blocked,
        "PostgreSQL 15 found; version 16+ is required.", "brew install postgresql@16"},
       false,
       false},
      {"PostgreSQL 16 initdb without pg_ctl and no brew", with({}, false, tools(true, false, 16)), false,
       false, PORTS_FREE, HOMEBREW_WILL_INSTALL, true, true},
      {"initdb whose version cannot be read", with({}, false, tools(true, true, {})), false, false,
       PORTS_FREE, HOMEBREW_WILL_INSTALL, true, true},
      {"only psql reports a version, no brew", with({}, false, tools(false, false, 17)), false, false,
       PORTS_FREE, HOMEBREW_BLOCKED, false, false},
      {"old tools do not matter once a cluster exists", with({}, false, tools(true, true, 14)), false, true,
       PORTS_FREE, CLUSTER, true, false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one case's profile or cluster marker from being seen by the
    // next.
    TempDir dir;
    const fs::path root = dir.path() / ".velmorrane";
    fs::create_directories(root);
    if (c.profile) touch(root / "velmorrane-installer-profile.json");
    if (c.cluster) touch(root / "postgres" / "PG_VERSION");

    // No resources folder is passed, which gives a development-mode bundle warning that does not
    // block. Readiness therefore depends on the ports and postgres actions being tested.
    auto plan = build_install_plan(root, std::nullopt, probes_for(c.machine));
    // A failed ASSERT leaves the whole test function, so plan is not dereferenced and the later
    // cases do not run.
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->install_root, root.string());
    EXPECT_EQ(plan->platform, "macos");
    EXPECT_EQ(plan->ready, c.ready);
    EXPECT_EQ(plan->needs_system_packages, c.needs_system_packages);

    // Guards the two index accesses below.
    ASSERT_GE(plan->actions.size(), 2u);
    // The pairs hold references, not copies; plan and c both outlive the array.
    const std::pair<const PlannedAction&, const ExpectedAction&> checks[] = {{plan->actions[0], c.ports},
                                                                             {plan->actions[1], c.postgres}};
    for (const auto& [got, want] : checks) {
      EXPECT_EQ(got.label, want.label);
      EXPECT_EQ(got.category, want.category);
      EXPECT_EQ(got.state, want.state);
      // The expected text can be expanded only here, because the temporary root differs for each
      // case.
      EXPECT_EQ(got.detail, replace_root(want.detail, root.string()));
      EXPECT_EQ(got.remedy, want.remedy);
      EXPECT_FALSE(got.requires_admin);
    }
    // Position and id stay fixed whatever the outcome, even when the postgres label switches
    // between package, found tools and cluster.
    EXPECT_EQ(plan->actions[0].id, "ports");
    EXPECT_EQ(plan->actions[1].id, "postgres");
  }
}

// The profile and the cluster marker count as present whatever kind of entry
// they are, a link to nothing included, as the cluster code itself sees it.
TEST(InstallPlan, AnyKindOfEntryCountsAsProfileAndClusterMarker) {
  enum class Kind { Directory, DanglingLink };
  for (Kind kind : {Kind::Directory, Kind::DanglingLink}) {
    SCOPED_TRACE(kind == Kind::Directory ? "directory" : "dangling link");
    TempDir dir;
    const fs::path root = dir.path() / ".velmorrane";
    // create_symlink does not make missing parent folders, so postgres has to exist before the
    // marker is placed in it.
    fs::create_directories(root / "postgres");
    for (const fs::path& entry :
         {root / "velmorrane-installer-profile.json", root / "postgres" / "PG_VERSION"}) {
      // The link's target is never created, so a check that follows links, such as fs::exists,
      // would report the entry missing. That is the difference this kind tests.
      if (kind == Kind::Directory)
        fs::create_directories(entry);
      else
        fs::create_symlink(dir.path() / "nowhere", entry);
    }

    // A busy port and a machine with neither brew nor tools make both entries matter: missing the
    // profile would block the ports action, and missing the marker would block the postgres
    // action. The plan is ready only if both are noticed.
    auto plan =
        build_install_plan(root, std::nullopt, probes_for(with({38080}, false, tools(false, false, {}))));
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->actions[0].state, ActionState::Satisfied);
    EXPECT_EQ(plan->actions[0].detail, "In use (may be a previous Velmorrane install): Gateway API (38080).");
    EXPECT_EQ(plan->actions[1].label, "PostgreSQL cluster");
    EXPECT_TRUE(plan->ready);
  }
}

// Compares the complete id list, so an added, dropped or moved action fails here. With a resources
// folder given, separate bundled_ actions appear instead of the single "bundled" one of a
// development run.
TEST(InstallPlan, ActionsComeInPlanOrder) {
  TempDir dir;
  testing::make_full_resources(dir.path() / "res");
  auto plan = build_install_plan(dir.path(), dir.path() / "res", probes_for(Machine{}));
  ASSERT_TRUE(plan.ok());
  std::vector<std::string> ids;
  for (const auto& a : plan->actions) ids.push_back(a.id);
  EXPECT_EQ(
      ids, (std::vector<std::string>{"ports", "postgres", "velmorrane_postgres_data", "velmorrane_blocks",
                                     "bundled_gateway", "bundled_caddy", "bundled_web", "bundled_desktop_app",
                                     "macos_launchd", "disk_encryption"}));
  const auto* data = find_action(*plan, "velmorrane_postgres_data");
  // The data directory is derived from the install root, which here is the temporary folder itself
  // and not a .velmorrane folder inside it.
  EXPECT_EQ(data->detail, "Dedicated PostgreSQL data directory at " + (dir.path() / "postgres").string() +
                              " (port 35432).");
  EXPECT_EQ(data->state, ActionState::WillInstall);
  EXPECT_EQ(find_action(*plan, "velmorrane_blocks")->detail,
            "Block store under " + (dir.path() / "data/blocks").string() + ".");
  const auto* encryption = find_action(*plan, "disk_encryption");
  // Disk encryption is listed as Optional and already Satisfied, so it does not hold up a plan.
  EXPECT_EQ(encryption->category, ActionCategory::Optional);
  EXPECT_EQ(encryption->state, ActionState::Satisfied);
}

TEST(InstallPlan, WithoutHomeThePathsAreRelative) {
  // HOME has to be gone before the plan is built, as that is where the default install root comes
  // from.
  testing::ScopedEnv home("HOME", std::nullopt);
  Machine m;
  auto plan = build_install_plan(std::nullopt, std::nullopt, probes_for(m));
  ASSERT_TRUE(plan.ok());
  // Joining an empty path with "postgres" gives "postgres" without a leading slash, which is why
  // the details below name relative paths.
  EXPECT_EQ(plan->install_root, "");
  // This detail reads the same whether the action is WillInstall or Blocked, so the check does not
  // depend on brew being present.
  EXPECT_EQ(find_action(*plan, "postgres")->detail,
            "brew install postgresql@16. Dedicated cluster on port 35432 under postgres.");
  EXPECT_EQ(find_action(*plan, "velmorrane_postgres_data")->detail,
            "Dedicated PostgreSQL data directory at postgres (port 35432).");
  EXPECT_EQ(find_action(*plan, "velmorrane_blocks")->detail, "Block store under data/blocks.");
}

TEST(InstallPlan, WithoutInstallRootTheDefaultOneUnderHomeIsUsed) {
  TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().string());
  // The marker lies under the default root, so the cluster label checked below shows that the root
  // was also inspected and not merely reported.
  touch(dir.path() / ".velmorrane" / "postgres" / "PG_VERSION");
  auto plan = build_install_plan(std::nullopt, std::nullopt, probes_for(Machine{}));
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->install_root, (dir.path() / ".velmorrane").string());
  EXPECT_EQ(find_action(*plan, "postgres")->label, "PostgreSQL cluster");
}

struct ResourceCase {
  const char* name;
  std::vector<std::string> files;  // relative to the resources folder
  // Folders to create, used to put a folder where a program file is expected.
  std::vector<std::string> dirs;
  // Fed to the simulated probe; no staged app is laid out in the resources folder.
  bool explorer_staged;
  // id, state, detail, remedy presence
  std::vector<std::tuple<std::string, ActionState, std::string, bool>> expected;
  bool ready;
};

// A missing gateway or missing web files block the plan, while a missing Caddy or unstaged desktop
// app only leaves a warning in the detail of a Satisfied action. Unlike the cluster marker, the
// gateway has to be more than an entry of that name: a folder there counts as not found.
TEST(InstallPlan, ResourceChecksBecomeServiceActions) {
  const std::string caddy_warning = "Caddy binary not bundled; edge proxy may fail to start.";
  const std::string explorer_warning =
      "Explorer not staged (missing Velmorrane.app or stage-manifest.json). Express install configures the "
      "home "
      "server; Open Velmorrane requires staging.";
  // A row lists just the actions it is about, so "programs with the .exe suffix" checks the
  // gateway and Caddy and leaves the rest to the ready flag.
  const std::vector<ResourceCase> cases = {
      {"everything bundled",
       {"bin/velmorrane-gateway", "bin/caddy", "web/index.html"},
       {},
       true,
       {{"bundled_gateway", ActionState::Satisfied, "", false},
        {"bundled_caddy", ActionState::Satisfied, "", false},
        {"bundled_web", ActionState::Satisfied, "", false},
        {"bundled_desktop_app", ActionState::Satisfied, "", false}},
       true},
      {"programs with the .exe suffix",
       {"bin/velmorrane-gateway.exe", "bin/caddy.exe", "web/index.html"},
       {},
       true,
       {{"bundled_gateway", ActionState::Satisfied, "", false},
        {"bundled_caddy", ActionState::Satisfied, "", false}},
       true},
      {"no Caddy and no staged desktop app",
       {"bin/velmorrane-gateway", "web/index.html"},
       {},
       false,
       {{"bundled_caddy", ActionState::Satisfied, caddy_warning, false},
        {"bundled_desktop_app", ActionState::Satisfied, explorer_warning, true}},
       true},
      {"no web files",
       {"bin/velmorrane-gateway", "bin/caddy"},
       {},
       true,
       {{"bundled_web", ActionState::Blocked, "Static web assets not found in installer resources.", true}},
       false},
      {"a folder where the gateway program should be",
       {"bin/caddy", "web/index.html"},
       {"bin/velmorrane-gateway"},
       true,
       {{"bundled_gateway", ActionState::Blocked, "velmorrane-gateway not found in installer resources.",
         true}},
       false},
      {"an empty resources folder",
       {},
       {},
       false,
       {{"bundled_gateway", ActionState::Blocked, "velmorrane-gateway not found in installer resources.",
         true},
        {"bundled_web", ActionState::Blocked, "Static web assets not found in installer resources.", true}},
       false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path res = dir.path() / "bundled";
    // Created even when a case has no files, so the empty-folder case passes a folder that exists.
    fs::create_directories(res);
    for (const auto& f : c.files) touch(res / f);
    for (const auto& d : c.dirs) fs::create_directories(res / d);
    Machine m;
    m.explorer_staged = c.explorer_staged;

    // The install root is never created here; planning has to succeed before anything is
    // installed.
    auto plan = build_install_plan(dir.path() / "root", res, probes_for(m));
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->ready, c.ready);
    // The development-mode action must not appear next to the separate resource checks, even when
    // the folder is empty.
    EXPECT_EQ(find_action(*plan, "bundled"), nullptr);
    for (const auto& [id, state, detail, has_remedy] : c.expected) {
      SCOPED_TRACE(id);
      const auto* a = find_action(*plan, id);
      // Stops before the null pointer would be dereferenced.
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->category, ActionCategory::Service);
      EXPECT_EQ(a->state, state);
      EXPECT_EQ(a->detail, detail);
      EXPECT_EQ(a->remedy.has_value(), has_remedy);
    }
  }
}

TEST(InstallPlan, DevelopmentRunHasOneBundleWarningAndCanBeReady) {
  Machine m;
  TempDir dir;
  auto plan = build_install_plan(dir.path(), std::nullopt, probes_for(m));
  ASSERT_TRUE(plan.ok());
  const auto* bundled = find_action(*plan, "bundled");
  ASSERT_NE(bundled, nullptr);
  EXPECT_EQ(bundled->label, "Installer bundle");
  EXPECT_EQ(bundled->state, ActionState::Satisfied);
  EXPECT_EQ(bundled->detail, "Running from development mode without bundled gateway/UI binaries.");
  ASSERT_TRUE(bundled->remedy.has_value());
  // Starting rfind at position 0 makes this a prefix test: it gives 0 when the remedy begins with
  // the text and npos otherwise.
  EXPECT_EQ(bundled->remedy->rfind("Build with ", 0), 0u);
  EXPECT_EQ(find_action(*plan, "bundled_gateway"), nullptr);
  EXPECT_TRUE(plan->ready);
}

TEST(InstallPlan, MissingLaunchctlBlocksThePlan) {
  for (bool launchctl : {true, false}) {
    SCOPED_TRACE(launchctl);
    Machine m;
    m.launchctl = launchctl;
    TempDir dir;
    auto plan = build_install_plan(dir.path(), std::nullopt, probes_for(m));
    ASSERT_TRUE(plan.ok());
    const auto* a = find_action(*plan, "macos_launchd");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->label, "Background services");
    EXPECT_EQ(a->category, ActionCategory::Service);
    // The rest of the default machine blocks nothing, so readiness follows launchctl alone.
    EXPECT_EQ(plan->ready, launchctl);
    if (launchctl) {
      EXPECT_EQ(a->state, ActionState::Satisfied);
      EXPECT_EQ(a->detail, "Installer registers LaunchAgents for Postgres, gateway, and edge.");
      EXPECT_FALSE(a->remedy.has_value());
    } else {
      EXPECT_EQ(a->state, ActionState::Blocked);
      EXPECT_EQ(a->detail,
                "launchctl was not found; background services cannot be registered on this system.");
      EXPECT_TRUE(a->remedy.has_value());
    }
  }
}

// One probe object is asked again after each file change, so the answer has to be worked out per
// call and not stored when the probes are made.
TEST(InstallPlan, DefaultProbesLookForLaunchctlAtItsSystemPathAndOnPath) {
  TempDir dir;
  const SystemPaths paths = SystemPaths::under(dir.path() / "sys");
  // PATH names only a sandbox folder that does not exist yet, so the host's own launchctl cannot
  // satisfy the probe.
  testing::ScopedEnv path("PATH", (dir.path() / "path-bin").string());
  const PlanProbes probes = default_plan_probes(paths);

  EXPECT_FALSE(probes.launchctl_available());
  touch(dir.path() / "path-bin" / "launchctl");
  EXPECT_TRUE(probes.launchctl_available());
  // Removing the PATH copy first leaves the system path as the sole reason for the next true.
  fs::remove(dir.path() / "path-bin" / "launchctl");
  touch(paths.launchctl);
  EXPECT_TRUE(probes.launchctl_available());
}

// Steps through neither, app only, both, and record only, so that dropping either half of the
// condition fails a check.
TEST(InstallPlan, DefaultProbeNeedsBothTheStagedAppAndItsRecord) {
  TempDir dir;
  const fs::path res = dir.path();
  const PlanProbes probes = default_plan_probes(SystemPaths::under(dir.path() / "sys"));
  EXPECT_FALSE(probes.explorer_staged(res));
  fs::create_directories(res / "explorer" / "Velmorrane.app");
  EXPECT_FALSE(probes.explorer_staged(res));
  // The temporary stream is closed at the end of this statement, so the record is fully written
  // before the probe looks for it.
  std::ofstream(res / "explorer" / "stage-manifest.json")
      << R"({"schema_version":1,"bundle_version":"0.1.0","staged_at":1700000000})";
  EXPECT_TRUE(probes.explorer_staged(res));
  fs::remove_all(res / "explorer" / "Velmorrane.app");
  EXPECT_FALSE(probes.explorer_staged(res));
}

// Whole strings are compared, so the key order is fixed along with the names and values.
TEST(InstallPlan, CompactJsonOfActionsAndPlan) {
  // Aggregate initialisation follows the declaration order, so reordering PlannedAction's fields
  // would change what these values mean or stop them compiling.
  PlannedAction blocked{"ports",
                        "Network ports",
                        "In use: Gateway API (38080).",
                        ActionCategory::Network,
                        false,
                        ActionState::Blocked,
                        "Stop the program using these ports, or uninstall the conflicting service."};
  EXPECT_EQ(
      to_compact_json(planned_action_to_json(blocked)),
      R"j({"id":"ports","label":"Network ports","detail":"In use: Gateway API (38080).","category":"network",)j"
      R"j("requires_admin":false,"state":"blocked",)j"
      R"j("remedy":"Stop the program using these ports, or uninstall the conflicting service."})j");

  // An absent remedy leaves the key out instead of writing null, while an empty detail is still
  // written as "".
  PlannedAction from_ready_item{"bundled_web", "File explorer UI",     "",          ActionCategory::Service,
                                false,         ActionState::Satisfied, std::nullopt};
  EXPECT_EQ(to_compact_json(planned_action_to_json(from_ready_item)),
            R"j({"id":"bundled_web","label":"File explorer UI","detail":"","category":"service",)j"
            R"j("requires_admin":false,"state":"satisfied"})j");

  PlannedAction package{"postgres", "PostgreSQL 16 (Homebrew)", "d",         ActionCategory::SystemPackage,
                        false,      ActionState::WillInstall,   std::nullopt};
  // The first value is ready and the last is needs_system_packages; being both bool, they could be
  // swapped without a compile error.
  InstallPlan plan{true, "macos", "/Users/a/.velmorrane", {package}, true};
  EXPECT_EQ(
      to_compact_json(install_plan_to_json(plan)),
      R"j({"ready":true,"platform":"macos","install_root":"/Users/a/.velmorrane","actions":[)j"
      R"j({"id":"postgres","label":"PostgreSQL 16 (Homebrew)","detail":"d","category":"system_package",)j"
      R"j("requires_admin":false,"state":"will_install"}],"needs_system_packages":true})j");
}

}  // namespace
}  // namespace velmorrane::self_hosted
