// Device triangle commands: identities, storage settings, this Mac's manifest.
#include "command_bodies.hpp"

namespace velmorrane::installer::commands {

// None of the four commands here reads or changes the state; each returns an error naming itself,
// so no identities are stored for a later command to find.
Reply generate_identities(AppState&, const std::vector<Device>&) { return not_implemented("generate_identities"); }
Reply get_storage_step_context(AppState&) { return not_implemented("get_storage_step_context"); }
Reply set_triangle_node_storage(AppState&, const std::vector<NodeStorageEntry>&) {
  return not_implemented("set_triangle_node_storage");
}
Reply get_triangle_manifest(AppState&) { return not_implemented("get_triangle_manifest"); }

}  // namespace velmorrane::installer::commands
