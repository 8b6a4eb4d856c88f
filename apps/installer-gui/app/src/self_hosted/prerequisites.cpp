/*
 * Recasts an install plan as a checklist and writes that checklist as JSON. A check builds the
 * plan from the install root, the resources folder and a set of probes, then maps each planned
 * action to one item. A plan that cannot be built yields its error and no report. Nothing is kept
 * between calls.
 */
#include "self_hosted/prerequisites.hpp"

#include "self_hosted/install_plan.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {

std::string_view prerequisite_status_text(PrerequisiteStatus status) {
  switch (status) {
    case PrerequisiteStatus::Ready: return "ready";
    case PrerequisiteStatus::Warning: return "warning";
    case PrerequisiteStatus::Missing: return "missing";
  }
  // Reached only by a value outside the enumeration, which then reads as the worst state.
  return "missing";
}

Json prerequisite_item_to_json(const PrerequisiteItem& item) {
  Json j = Json::object();
  j["id"] = item.id;
  j["label"] = item.label;
  j["status"] = prerequisite_status_text(item.status);
  if (item.detail) j["detail"] = *item.detail;
  if (item.remedy) j["remedy"] = *item.remedy;
  return j;
}

Json prerequisite_report_to_json(const PrerequisiteReport& report) {
  Json items = Json::array();
  for (const auto& item : report.items) items.push_back(prerequisite_item_to_json(item));
  Json j = Json::object();
  j["ready"] = report.ready;
  j["platform"] = report.platform;
  j["install_root"] = report.install_root;
  j["items"] = std::move(items);
  return j;
}

// The overall ready flag is copied from the plan and not worked out again from the items, so a
// rule change belongs in the plan.
PrerequisiteReport prerequisite_report_from_plan(const InstallPlan& plan) {
  PrerequisiteReport report{plan.ready, plan.platform, plan.install_root, {}};
  for (const auto& a : plan.actions) {
    // Blocked is tested first, so a blocked optional action counts as missing, not as a warning.
    PrerequisiteStatus status = a.state == ActionState::Blocked          ? PrerequisiteStatus::Missing
                                : a.category == ActionCategory::Optional ? PrerequisiteStatus::Warning
                                                                         : PrerequisiteStatus::Ready;
    std::optional<std::string> detail;
    // An empty detail becomes no value, which keeps the "detail" key out of the JSON.
    if (!a.detail.empty()) detail = a.detail;
    report.items.push_back({a.id, a.label, status, std::move(detail), a.remedy});
  }
  return report;
}

Result<PrerequisiteReport> check_self_hosted_prerequisites(
    const std::optional<std::filesystem::path>& install_root,
    const std::optional<std::filesystem::path>& resources, const SystemPaths& paths) {
  // The paths serve only to make the default probes; passing probes directly reaches the same
  // check without them.
  return check_self_hosted_prerequisites(install_root, resources, default_plan_probes(paths));
}

Result<PrerequisiteReport> check_self_hosted_prerequisites(
    const std::optional<std::filesystem::path>& install_root,
    const std::optional<std::filesystem::path>& resources, const PlanProbes& probes) {
  auto plan = build_install_plan(install_root, resources, probes);
  if (!plan) return plan.take_error();
  return prerequisite_report_from_plan(*plan);
}

}  // namespace velmorrane::self_hosted
