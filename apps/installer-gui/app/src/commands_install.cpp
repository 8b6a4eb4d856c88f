// Install and plan commands.
#include "command_bodies.hpp"

namespace velmorrane::installer::commands {

Reply install_self_hosted(AppState&, shell::Application&) { return not_implemented("install_self_hosted"); }
Reply get_install_plan_cmd(shell::Application&) { return not_implemented("get_install_plan_cmd"); }
Reply check_self_hosted_prerequisites_cmd(shell::Application&) {
  return not_implemented("check_self_hosted_prerequisites_cmd");
}
Reply run_system_package_phase_cmd() { return not_implemented("run_system_package_phase_cmd"); }
Reply uninstall_self_hosted(bool) { return not_implemented("uninstall_self_hosted"); }

}  // namespace velmorrane::installer::commands
