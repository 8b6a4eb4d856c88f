// Keeping an existing installation in step with the user's later choices,
// opening the desktop app on it, and taking it away again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "self_hosted/manifests.hpp"
#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::self_hosted {

// Whether an installation's profile is in `install_root` (a regular file).
bool installer_profile_exists(const std::filesystem::path& install_root);

// The custom PDS URL as it is kept: none when absent or nothing but white
// space, otherwise the text exactly as given (not trimmed).
std::optional<std::string> kept_custom_pds_url(const std::optional<std::string>& url);

// Rewrites the Caddyfile from the stored profile and restarts the edge
// service. Without a profile there is nothing to route and nothing happens.
Status ensure_edge_routing(const std::filesystem::path& install_root);

// ensure_edge_routing, then a restart of the gateway service (also without a
// profile) so that it reads its changed configuration.
Status reload_runtime_after_config_change(const std::filesystem::path& install_root);

// Writes a new PDS choice into the profile and the gateway configuration of
// an existing installation and reloads the services. Before an installation
// it does nothing. What was written before a failure stays.
Status persist_pds_provider(const std::filesystem::path& install_root, PdsProvider provider,
                            const std::optional<std::string>& custom_pds_url);

// Refreshes the edge when possible, brings the desktop app copy up to date
// and starts it.
Status open_velmorrane_desktop_app(const shell::Application& app);

// Stops and removes the background services, the desktop app and the hosts
// entry; with `purge` the install root too. Answers the removal report, in
// which a desktop app or hosts entry left behind is named.
Result<std::string> uninstall_self_hosted(const std::filesystem::path& install_root, bool purge);

}  // namespace velmorrane::self_hosted
