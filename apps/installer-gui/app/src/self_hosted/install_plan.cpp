/*
 * Builds an ordered list of actions from what is found on the machine and in the bundle, then
 * derives the plan's two flags from that list. The overload that takes system paths fills the
 * probes with real lookups and hands over to the one that takes probes, where the rules are.
 * Helpers decide the state of their own actions, and the closing loop of the build alone turns
 * states into flags. The probes do not stand for everything: the cluster, the profile file and
 * most bundled files are looked up directly. The JSON functions just translate a finished plan.
 */
#include "self_hosted/install_plan.hpp"

#include <array>

#include "self_hosted/bundled_resources.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/os_packages.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {
namespace {

namespace fs = std::filesystem;

struct NamedPort {
  std::uint16_t port;
  const char* name;
};

// This order is the order in which busy ports are listed to the user.
constexpr std::array<NamedPort, 3> SERVICE_PORTS = {
    {{POSTGRES_PORT, "PostgreSQL"}, {GATEWAY_BIND_PORT, "Gateway API"}, {EDGE_PUBLIC_PORT, "Web UI (edge)"}}};

// Gives the taken ports as "name (port)" joined by commas, or an empty text when all are free;
// ports_action relies on empty meaning free.
std::string busy_ports(const PlanProbes& probes) {
  std::string list;
  for (const auto& p : SERVICE_PORTS) {
    if (!probes.port_in_use(p.port)) continue;
    if (!list.empty()) list += ", ";
    list += std::string(p.name) + " (" + std::to_string(p.port) + ")";
  }
  return list;
}

// Three outcomes: free ports are satisfied, busy ports without a profile block, and busy ports
// beside an existing profile stay satisfied with a warning, so that installing again over running
// services remains possible.
PlannedAction ports_action(const std::string& busy, bool profile_present) {
  PlannedAction a{.id = "ports",
                  .label = "Network ports",
                  .detail = "",
                  .category = ActionCategory::Network,
                  .requires_admin = false,
                  .state = ActionState::Satisfied,
                  .remedy = std::nullopt};
  if (busy.empty()) {
    a.detail = "Ports " + std::to_string(POSTGRES_PORT) + ", " + std::to_string(GATEWAY_BIND_PORT) +
               ", and " + std::to_string(EDGE_PUBLIC_PORT) + " are available.";
  } else if (profile_present) {
    a.detail = "In use (may be a previous Velmorrane install): " + busy + ".";
    a.remedy = "Stop existing Velmorrane services or choose a clean install directory.";
  } else {
    a.state = ActionState::Blocked;
    a.detail = "In use: " + busy + ".";
    a.remedy = "Stop the program using these ports, or uninstall the conflicting service.";
  }
  return a;
}

// The cases are tried from the most settled to the least: an existing cluster, usable tools, tools
// that are too old, and last tools to be installed. An existing cluster returns before the tools
// are even probed, so a missing initdb does not block a repeat installation.
PlannedAction postgres_action(const fs::path& data_dir, const PlanProbes& probes) {
  const std::string port = std::to_string(POSTGRES_PORT);
  if (cluster_exists(data_dir)) {
    return {.id = "postgres",
            .label = "PostgreSQL cluster",
            .detail = "Velmorrane database already initialized at " + data_dir.string() + ".",
            .category = ActionCategory::VelmorraneData,
            .requires_admin = false,
            .state = ActionState::Satisfied,
            .remedy = std::nullopt};
  }

  const PostgresToolStatus tools = probes.postgres_tool_status();
  const SystemPackageSpec package = system_package_spec();
  // The detail below dereferences `initdb_path`, so this branch depends on usable tools having a
  // path.
  if (is_usable(tools)) {
    return {.id = "postgres",
            .label = "PostgreSQL 16+",
            .detail = "Found at " + tools.initdb_path->string() +
                      ". Express install will create a dedicated cluster on port " + port + ".",
            .category = ActionCategory::SystemPackage,
            .requires_admin = false,
            .state = ActionState::Satisfied,
            .remedy = std::nullopt};
  }
  // Tools that are too old block instead of being replaced, and the install command is offered as
  // the remedy. With a minimum of 16, a found 15 gives "PostgreSQL 15 found; version 16+ is
  // required." An initdb whose version is unknown falls through to the install case.
  if (tools.initdb_path && tools.major_version && *tools.major_version < MIN_POSTGRES_MAJOR) {
    return {.id = "postgres",
            .label = "PostgreSQL 16+",
            .detail = "PostgreSQL " + std::to_string(*tools.major_version) + " found; version " +
                      std::to_string(MIN_POSTGRES_MAJOR) + "+ is required.",
            .category = ActionCategory::SystemPackage,
            .requires_admin = false,
            .state = ActionState::Blocked,
            .remedy = package.install_command};
  }

  // Homebrew supplies the tools; with an unusable initdb already present the
  // package phase can still repair it without brew being found first.
  PlannedAction a{.id = "postgres",
                  .label = package.display_name,
                  .detail = package.install_command + ". Dedicated cluster on port " + port + " under " +
                            data_dir.string() + ".",
                  .category = ActionCategory::SystemPackage,
                  .requires_admin = package.requires_admin,
                  .state = ActionState::WillInstall,
                  .remedy = std::nullopt};
  // Turning the state to Blocked also keeps this action from setting `needs_system_packages`,
  // which counts WillInstall alone.
  if (!tools.initdb_path && !probes.find_executable("brew")) {
    a.state = ActionState::Blocked;
    a.remedy = std::string("Install Homebrew (") + HOMEBREW_SITE + ") or place PostgreSQL 16+ tools on PATH.";
  }
  return a;
}

// A check of the installer's own make-up: satisfied, or blocked with why and
// what to do. A shortcoming that does not stop an installation counts as
// satisfied and still carries its detail and remedy.
PlannedAction service_check(std::string id, std::string label, bool blocked, std::string detail,
                            std::optional<std::string> remedy) {
  return {.id = std::move(id),
          .label = std::move(label),
          .detail = std::move(detail),
          .category = ActionCategory::Service,
          .requires_admin = false,
          .state = blocked ? ActionState::Blocked : ActionState::Satisfied,
          .remedy = std::move(remedy)};
}

std::vector<PlannedAction> resource_checks(const std::optional<fs::path>& resources,
                                           const PlanProbes& probes) {
  // Without a bundle, one satisfied entry stands in for the separate bundle checks, so a
  // development run is not blocked by files it never had.
  if (!resources) {
    return {
        service_check("bundled", "Installer bundle", false,
                      "Running from development mode without bundled gateway/UI binaries.",
                      std::string("Build with ") + RELEASE_BUILD_COMMAND + " for a full release installer.")};
  }
  const fs::path& res = *resources;
  std::vector<PlannedAction> actions;
  // `blocks`: whether a failed check stops the installation.
  auto check = [&](const char* id, const char* label, bool ok, bool blocks, const char* detail,
                   std::optional<std::string> remedy) {
    // A check that passes drops the detail and remedy it was given, because both describe the
    // failure.
    if (ok)
      actions.push_back(service_check(id, label, false, "", std::nullopt));
    else
      actions.push_back(service_check(id, label, blocks, detail, std::move(remedy)));
  };
  // The gateway and the web files are the two checks here that block when they fail; the other two
  // leave a satisfied entry that carries the shortcoming in its detail.
  check("bundled_gateway", "Gateway binary", bundled_gateway_present(res), true,
        "velmorrane-gateway not found in installer resources.",
        std::string("Rebuild the installer (") + GATEWAY_STAGING_COMMAND + ").");
  check("bundled_caddy", "Edge proxy (Caddy)", bundled_caddy_present(res), false,
        "Caddy binary not bundled; edge proxy may fail to start.", std::nullopt);
  check("bundled_web", "File explorer UI", bundled_web_present(res), true,
        "Static web assets not found in installer resources.",
        std::string("Run ") + FULL_INSTALLER_BUILD_COMMAND +
            " (or stage-bundled-resources) for a full release installer.");
  // This one goes through a probe because it needs two things at once, the app and a readable
  // stage manifest.
  check("bundled_desktop_app", "Velmorrane desktop app", probes.explorer_staged(res), false,
        "Explorer not staged (missing Velmorrane.app or stage-manifest.json). Express install configures the "
        "home "
        "server; Open Velmorrane requires staging.",
        std::string("cd apps/installer-gui && ") + STAGE_EXPLORER_COMMAND + ", then restart the installer.");
  return actions;
}

// Background services are registered through launchctl; without it an
// installation would stop half-way, after files and the cluster were made.
PlannedAction launchd_check(const PlanProbes& probes) {
  // There is no WillInstall case: the installer cannot supply launchctl, so it is either present
  // or the plan is blocked.
  if (probes.launchctl_available()) {
    return service_check("macos_launchd", "Background services", false,
                         "Installer registers LaunchAgents for Postgres, gateway, and edge.", std::nullopt);
  }
  return service_check("macos_launchd", "Background services", true,
                       "launchctl was not found; background services cannot be registered on this system.",
                       "Run the installer on macOS, where launchctl manages background services.");
}

}  // namespace

// These texts are the category values in the plan's JSON, so changing one changes what readers of
// that JSON see. The switch has no default, which lets a compiler warn about an enumerator added
// later; the last return serves values outside the enumeration.
std::string_view action_category_text(ActionCategory category) {
  switch (category) {
    case ActionCategory::SystemPackage: return "system_package";
    case ActionCategory::VelmorraneData: return "velmorrane_data";
    case ActionCategory::Service: return "service";
    case ActionCategory::Network: return "network";
    case ActionCategory::Optional: return "optional";
  }
  return "service";
}

std::string_view action_state_text(ActionState state) {
  switch (state) {
    case ActionState::Satisfied: return "satisfied";
    case ActionState::WillInstall: return "will_install";
    case ActionState::Blocked: return "blocked";
  }
  // A value outside the enumeration reads as blocked, so an unknown state is not shown as fine.
  return "blocked";
}

// The lambdas that need `paths` hold their own copy, so the probes stay valid after the caller's
// object is gone. They look at the machine when called, not when they are built here.
PlanProbes default_plan_probes(const SystemPaths& paths) {
  PlanProbes probes;
  probes.port_in_use = [](std::uint16_t port) { return port_in_use(port); };
  probes.find_executable = [paths](const std::string& name) { return find_executable(name, paths); };
  probes.postgres_tool_status = [paths] { return postgres_tool_status(paths); };
  probes.explorer_staged = [](const fs::path& resources) {
    // The app alone is not enough: without a readable stage manifest it counts as not staged.
    return bundled_explorer_source(resources).has_value() &&
           read_explorer_stage_manifest(resources).has_value();
  };
  probes.launchctl_available = [paths] {
    // The fixed path is tried first; the search by name is a second chance when nothing is there.
    return is_file(paths.launchctl) || find_executable("launchctl", paths).has_value();
  };
  return probes;
}

Json planned_action_to_json(const PlannedAction& action) {
  Json j = Json::object();
  j["id"] = action.id;
  j["label"] = action.label;
  j["detail"] = action.detail;
  j["category"] = action_category_text(action.category);
  j["requires_admin"] = action.requires_admin;
  j["state"] = action_state_text(action.state);
  // The key is left out when there is no remedy, so a reader must test for it; the other keys are
  // always written.
  if (action.remedy) j["remedy"] = *action.remedy;
  return j;
}

// The actions keep their plan order in the array, and the two flags are copied as computed, not
// worked out again.
Json install_plan_to_json(const InstallPlan& plan) {
  Json actions = Json::array();
  for (const auto& a : plan.actions) actions.push_back(planned_action_to_json(a));
  Json j = Json::object();
  j["ready"] = plan.ready;
  j["platform"] = plan.platform;
  j["install_root"] = plan.install_root;
  j["actions"] = std::move(actions);
  j["needs_system_packages"] = plan.needs_system_packages;
  return j;
}

Result<InstallPlan> build_install_plan(const std::optional<fs::path>& install_root,
                                       const std::optional<fs::path>& resources, const SystemPaths& paths) {
  return build_install_plan(install_root, resources, default_plan_probes(paths));
}

Result<InstallPlan> build_install_plan(const std::optional<fs::path>& install_root,
                                       const std::optional<fs::path>& resources, const PlanProbes& probes) {
  // A missing root falls back to the default one, and to an empty path if there is no default;
  // neither case is reported as a failure.
  fs::path root = install_root ? *install_root : default_install_root().value_or(fs::path());
  // A profile file in the root is taken as the sign of an earlier installation, and ports_action
  // uses it to decide whether busy ports block.
  const bool profile_present = something_at(root / PROFILE_FILE_NAME);
  const std::string busy = busy_ports(probes);
  const fs::path data_dir = root / "postgres";

  InstallPlan plan;
  plan.platform = "macos";
  plan.install_root = root.string();
  // The order of these additions is the order shown to the user and the order of labels when an
  // installation is refused as blocked.
  plan.actions.push_back(ports_action(busy, profile_present));
  plan.actions.push_back(postgres_action(data_dir, probes));
  // This entry and the next announce what will be made and rest on no check. Their category is not
  // SystemPackage, so their WillInstall state does not ask for the package phase.
  plan.actions.push_back({.id = "velmorrane_postgres_data",
                          .label = "Database files",
                          .detail = "Dedicated PostgreSQL data directory at " + data_dir.string() +
                                    " (port " + std::to_string(POSTGRES_PORT) + ").",
                          .category = ActionCategory::VelmorraneData,
                          .requires_admin = false,
                          .state = ActionState::WillInstall,
                          .remedy = std::nullopt});
  plan.actions.push_back({.id = "velmorrane_blocks",
                          .label = "File storage",
                          .detail = "Block store under " + (root / "data/blocks").string() + ".",
                          .category = ActionCategory::VelmorraneData,
                          .requires_admin = false,
                          .state = ActionState::WillInstall,
                          .remedy = std::nullopt});
  for (auto& action : resource_checks(resources, probes)) plan.actions.push_back(std::move(action));
  plan.actions.push_back(launchd_check(probes));
  // Plain advice: no probe looks at the disk's encryption, and the satisfied state keeps the entry
  // from blocking.
  plan.actions.push_back(
      {.id = "disk_encryption",
       .label = "Encryption at rest",
       .detail = "Enable OS full-disk encryption (FileVault, BitLocker, or LUKS) on your home server.",
       .category = ActionCategory::Optional,
       .requires_admin = false,
       .state = ActionState::Satisfied,
       .remedy = std::nullopt});

  // One blocked action is enough to clear `ready`. The two flags are independent: with no
  // PostgreSQL tools but Homebrew found, and nothing else blocked, the plan is ready and also
  // needs system packages; without Homebrew it is not ready, and that action no longer asks for
  // packages.
  plan.ready = true;
  for (const auto& a : plan.actions) {
    if (a.state == ActionState::Blocked) plan.ready = false;
    if (a.category == ActionCategory::SystemPackage && a.state == ActionState::WillInstall)
      plan.needs_system_packages = true;
  }
  return plan;
}

}  // namespace velmorrane::self_hosted
