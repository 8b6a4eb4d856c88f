// Settings commands.
#include "command_bodies.hpp"

namespace velmorrane::installer::commands {

Reply set_pds_provider(AppState&, self_hosted::PdsProvider, const std::optional<std::string>&) {
  return not_implemented("set_pds_provider");
}
Reply set_edge_hostname(AppState&, const std::string&) { return not_implemented("set_edge_hostname"); }
Reply get_self_hosted_settings(AppState&) { return not_implemented("get_self_hosted_settings"); }
Reply open_self_hosted_edge(AppState&, shell::Application&) { return not_implemented("open_self_hosted_edge"); }

}  // namespace velmorrane::installer::commands
