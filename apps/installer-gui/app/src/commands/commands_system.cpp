// Commands about this Mac: its folders, its tailnet and the full uninstall.
#include "app_uninstall.hpp"
#include "commands/command_bodies.hpp"
#include "triangle/storage_paths.hpp"
#include "triangle/tailscale.hpp"

namespace velmorrane::installer::commands {

Json list_storage_roots_cmd() {
  return storage_paths::storage_path_entries_to_json(storage_paths::list_storage_roots());
}

Reply list_storage_dir_children_cmd(const std::string& parent) {
  auto children = storage_paths::list_storage_dir_children(parent);
  if (!children) return children.take_error();
  return storage_paths::storage_path_entries_to_json(*children);
}

Reply discover_tailscale_devices() {
  auto credentials = tailscale::macos_tailscale_port_and_password();
  if (!credentials) return credentials.take_error();
  auto devices = tailscale::query_status(*credentials);
  if (!devices) return devices.take_error();
  Json reply = Json::array();
  for (const auto& device : *devices) reply.push_back(device_to_json(device));
  return reply;
}

Reply uninstall_application(const AppState& state, shell::Application& app) {
  auto result = app_uninstall::uninstall_application(state.engine.paths);
  if (!result) return result.take_error();
  // The exit waits long enough for this reply to reach the page.
  if (result->quit_app) app_uninstall::exit_after_quit_delay(app);
  return app_uninstall::uninstall_application_result_to_json(*result);
}

}  // namespace velmorrane::installer::commands
