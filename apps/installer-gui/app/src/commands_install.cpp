// Install and plan commands.
#include "command_bodies.hpp"
#include "self_hosted/bundled_resources.hpp"
#include "self_hosted/install_plan.hpp"
#include "self_hosted/platform.hpp"
#include "self_hosted/prerequisites.hpp"

namespace velmorrane::installer::commands {

// Answers with an error before touching the state or the application.
Reply install_self_hosted(AppState&, shell::Application&) { return not_implemented("install_self_hosted"); }
Reply get_install_plan_cmd(shell::Application& app) {
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  // Reached only with a known install root: without one the command has already returned that
  // error, and no resources are resolved.
  auto plan = self_hosted::build_install_plan(*root, self_hosted::resolve_bundled_resources(app));
  if (!plan) return plan.take_error();
  return self_hosted::install_plan_to_json(*plan);
}

Reply check_self_hosted_prerequisites_cmd(shell::Application& app) {
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  // A failure here means no report could be made, and the page gets the error in place of the
  // JSON.
  auto report = self_hosted::check_self_hosted_prerequisites(*root, self_hosted::resolve_bundled_resources(app));
  if (!report) return report.take_error();
  return self_hosted::prerequisite_report_to_json(*report);
}
Reply run_system_package_phase_cmd() { return not_implemented("run_system_package_phase_cmd"); }
// The flag is ignored: true and false both give the same error, and nothing is removed.
Reply uninstall_self_hosted(bool) { return not_implemented("uninstall_self_hosted"); }

}  // namespace velmorrane::installer::commands
