// The install plan: what an installation of the home server on this Mac would
// do and what stands in its way. It only looks; nothing on disk changes, and
// it is computed afresh on every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "self_hosted/desktop_app.hpp"
#include "self_hosted/postgres.hpp"
#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

enum class ActionCategory { SystemPackage, VelmorraneData, Service, Network, Optional };
enum class ActionState { Satisfied, WillInstall, Blocked };

// "system_package", "velmorrane_data", "service", "network", "optional".
std::string_view action_category_text(ActionCategory category);
// "satisfied", "will_install", "blocked".
std::string_view action_state_text(ActionState state);

struct PlannedAction {
  std::string id;
  std::string label;
  std::string detail;
  ActionCategory category = ActionCategory::Service;
  bool requires_admin = false;
  ActionState state = ActionState::Satisfied;
  std::optional<std::string> remedy;
};

struct InstallPlan {
  bool ready = false;
  std::string platform;
  std::string install_root;
  std::vector<PlannedAction> actions;
  bool needs_system_packages = false;
};

// The machine as the plan sees it. The defaults look at the real machine;
// tests replace single probes to walk every branch.
struct PlanProbes {
  std::function<bool(std::uint16_t)> port_in_use;
  std::function<std::optional<std::filesystem::path>(const std::string&)> find_executable;
  std::function<PostgresToolStatus()> postgres_tool_status;
  // Both the staged desktop app and its staging record are found.
  std::function<bool(const std::filesystem::path& resources)> explorer_staged;
  // launchctl exists at its system path or on the program search path.
  std::function<bool()> launchctl_available;
};

// The real machine, its fixed paths at `paths`.
PlanProbes default_plan_probes(const SystemPaths& paths);

// Keys "id", "label", "detail", "category", "requires_admin", "state", then
// "remedy" only when the action has one.
Json planned_action_to_json(const PlannedAction& action);
// Keys "ready", "platform", "install_root", "actions", "needs_system_packages".
Json install_plan_to_json(const InstallPlan& plan);

// Without an install root the default one is used; when that cannot be
// determined (no HOME) the paths are relative and `install_root` is empty.
// Never fails in practice: every probe that cannot be carried out counts as
// its negative answer.
Result<InstallPlan> build_install_plan(const std::optional<std::filesystem::path>& install_root,
                                       const std::optional<std::filesystem::path>& resources,
                                       const SystemPaths& paths);
Result<InstallPlan> build_install_plan(const std::optional<std::filesystem::path>& install_root,
                                       const std::optional<std::filesystem::path>& resources,
                                       const PlanProbes& probes);

}  // namespace velmorrane::self_hosted
