// The bodies of the commands the page can call. Arguments arrive decoded; each
// body answers with its JSON reply or a message for the user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "triangle/triangle.hpp"
#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::installer::commands {

using Reply = Result<Json>;

// Install and plan commands (task commands; the installation itself goes to
// the blocking pool).
Reply install_self_hosted(AppState& state, shell::Application& app);
Reply get_install_plan_cmd(const AppState& state, shell::Application& app);
Reply check_self_hosted_prerequisites_cmd(const AppState& state, shell::Application& app);
Reply run_system_package_phase_cmd(const AppState& state);
Reply uninstall_self_hosted(const AppState& state, bool purge_data);
Reply uninstall_application(const AppState& state, shell::Application& app);

// Settings commands (inline).
Reply set_pds_provider(AppState& state, self_hosted::PdsProvider provider,
                       const std::optional<std::string>& custom_pds_url);
Reply set_edge_hostname(AppState& state, const std::string& edge_hostname);
Reply get_self_hosted_settings(AppState& state);
Reply open_self_hosted_edge(AppState& state, shell::Application& app);

// The device triangle.
Reply generate_identities(AppState& state, const std::vector<Device>& devices);
Reply get_storage_step_context(AppState& state);
Reply set_triangle_node_storage(AppState& state, const std::vector<NodeStorageEntry>& entries);
Reply get_triangle_manifest(AppState& state);
Reply export_bundles(AppState& state);
Reply build_android_apk(AppState& state);

// Folder browser. list_storage_roots_cmd never fails.
Json list_storage_roots_cmd();
Reply list_storage_dir_children_cmd(const std::string& parent);

// Log and discovery (tasks).
Reply read_installer_log();
Reply discover_tailscale_devices();

}  // namespace velmorrane::installer::commands
