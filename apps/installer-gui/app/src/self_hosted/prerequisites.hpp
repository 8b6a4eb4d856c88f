// The prerequisite checklist: the install plan seen as items that are ready,
// a warning, or missing. The plan's own resource and platform checks produce
// items of the same form before turning them into actions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

struct InstallPlan;
struct PlanProbes;
struct SystemPaths;

enum class PrerequisiteStatus { Ready, Warning, Missing };

// "ready", "warning", "missing".
std::string_view prerequisite_status_text(PrerequisiteStatus status);

struct PrerequisiteItem {
  std::string id;
  std::string label;
  PrerequisiteStatus status = PrerequisiteStatus::Ready;
  std::optional<std::string> detail;
  std::optional<std::string> remedy;
};

struct PrerequisiteReport {
  bool ready = false;
  std::string platform;
  std::string install_root;
  std::vector<PrerequisiteItem> items;
};

// Keys "id", "label", "status", then "detail" and "remedy" only when present.
Json prerequisite_item_to_json(const PrerequisiteItem& item);
// Keys "ready", "platform", "install_root", "items".
Json prerequisite_report_to_json(const PrerequisiteReport& report);

// One item per planned action, in plan order.
PrerequisiteReport prerequisite_report_from_plan(const InstallPlan& plan);

// Builds the install plan for these arguments and reports it as a checklist.
Result<PrerequisiteReport> check_self_hosted_prerequisites(
    const std::optional<std::filesystem::path>& install_root,
    const std::optional<std::filesystem::path>& resources, const SystemPaths& paths);
Result<PrerequisiteReport> check_self_hosted_prerequisites(
    const std::optional<std::filesystem::path>& install_root,
    const std::optional<std::filesystem::path>& resources, const PlanProbes& probes);

}  // namespace velmorrane::self_hosted
