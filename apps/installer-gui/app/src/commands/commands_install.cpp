// Install and plan commands.
#include "commands/command_bodies.hpp"
#include "commands/settings.hpp"
#include "runtime.hpp"
#include "self_hosted/bundled_resources.hpp"
#include "self_hosted/install.hpp"
#include "self_hosted/install_plan.hpp"
#include "self_hosted/maintenance.hpp"
#include "self_hosted/operation_guard.hpp"
#include "self_hosted/os_packages.hpp"
#include "self_hosted/platform.hpp"
#include "self_hosted/prerequisites.hpp"
#include "support/logging.hpp"

namespace velmorrane::installer::commands {

// Collects and checks the inputs first and takes the operation guard last, so a missing triangle
// setup or an unusable hostname is reported without claiming the guard.
Reply install_self_hosted(AppState& state, shell::Application& app) {
  logging::info(logging::TARGET_ROOT, "install_self_hosted command invoked");
  // get() hands over a copy of the triangle, so settings calls that arrive during the installation
  // do not change what is being installed.
  auto materials = local_install_materials(state.triangle.get());
  if (!materials) return materials.take_error();
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  auto resources = self_hosted::resolve_bundled_resources(app.resource_dir());
  auto host = resolve_edge_hostname(state);
  if (!host) return host.take_error();
  auto pds = resolve_pds_config(state);

  self_hosted::InstallInputs inputs;
  inputs.install_root = std::move(*root);
  inputs.local_manifest = std::move(materials->manifest);
  inputs.resources = std::move(resources);
  inputs.edge_hostname = std::move(*host);
  inputs.pds_provider = pds.provider;
  inputs.custom_pds_url = std::move(pds.custom_pds_url);

  // Kept in a local of this function, not in the task, so it lasts until run_blocking has returned
  // the report. A refusal here means nothing has been installed yet.
  auto guard = self_hosted::try_begin_operation();
  if (!guard) return guard.take_error();
  // The closure owns its inputs and a copy of the engine environment, so it does not reach back
  // into the shared state from the pool's thread.
  auto report = run_blocking<std::string>(
      Runtime::shared(),
      [inputs = std::move(inputs), engine = state.engine] {
        return self_hosted::install_self_hosted(inputs, engine);
      },
      "Install task failed: ");
  if (!report) return report.take_error();
  return Json(std::move(*report));
}

// Uses the same install root and bundled resources as the installation, so the plan describes the
// same target. Takes no operation guard and can therefore be asked for while an operation runs.
Reply get_install_plan_cmd(const AppState& state, shell::Application& app) {
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  auto plan = self_hosted::build_install_plan(
      *root, self_hosted::resolve_bundled_resources(app.resource_dir()), state.engine.paths);
  if (!plan) return plan.take_error();
  return self_hosted::install_plan_to_json(*plan);
}

Reply check_self_hosted_prerequisites_cmd(const AppState& state, shell::Application& app) {
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  auto report = self_hosted::check_self_hosted_prerequisites(
      *root, self_hosted::resolve_bundled_resources(app.resource_dir()), state.engine.paths);
  if (!report) return report.take_error();
  return self_hosted::prerequisite_report_to_json(*report);
}

// Takes the guard before any package work, so it cannot overlap an installation or a removal.
// Unlike the installation, it runs directly on the task that called it.
Reply run_system_package_phase_cmd(const AppState& state) {
  auto guard = self_hosted::try_begin_operation();
  if (!guard) return guard.take_error();
  auto message = self_hosted::run_system_package_phase(state.engine.paths);
  if (!message) return message.take_error();
  return Json(std::move(*message));
}

// Calls the same engine removal as the full uninstall, but lets the caller choose whether data is
// purged and leaves the installer's own bundle alone.
Reply uninstall_self_hosted(const AppState& state, bool purge_data) {
  auto root = self_hosted::default_install_root();
  if (!root) return root.take_error();
  auto guard = self_hosted::try_begin_operation();
  if (!guard) return guard.take_error();
  auto report = self_hosted::uninstall_self_hosted(*root, purge_data, state.engine.paths);
  if (!report) return report.take_error();
  return Json(std::move(*report));
}

}  // namespace velmorrane::installer::commands
