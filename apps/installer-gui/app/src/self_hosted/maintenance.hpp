// Keeping an existing installation in step with the user's later choices,
// opening the desktop app on it, and taking it away again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "self_hosted/manifests.hpp"
#include "self_hosted/pds_provider.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

// Whether anything is at the profile's name in `install_root`; reading it
// tells whether it is a profile.
bool installer_profile_exists(const std::filesystem::path& install_root);

// The custom PDS URL as it is kept: none when absent or nothing but white
// space, otherwise the text exactly as given (not trimmed).
std::optional<std::string> kept_custom_pds_url(const std::optional<std::string>& url);

// Rewrites the Caddyfile from the stored profile and restarts the edge
// service. Without a profile there is nothing to route and nothing happens.
Status ensure_edge_routing(const std::filesystem::path& install_root, const SystemPaths& paths);

// ensure_edge_routing, then a restart of the gateway service (also without a
// profile) so that it reads its changed configuration.
Status reload_runtime_after_config_change(const std::filesystem::path& install_root,
                                          const SystemPaths& paths);

// Writes a new PDS choice into the profile and the gateway configuration of
// an existing installation and reloads the services. Before an installation
// it does nothing. What was written before a failure stays; the failure is
// logged and answered.
Status persist_pds_provider(const std::filesystem::path& install_root, PdsProvider provider,
                            const std::optional<std::string>& custom_pds_url, const SystemPaths& paths);

// An installation made when the default host name was another one still
// names it in its profile, gateway configuration, Caddyfile and hosts block;
// they all move to the current default and the services are reloaded.
// Nothing happens without a profile or when the stored name is current.
Status migrate_legacy_edge_hostname_of_installation(const std::filesystem::path& install_root,
                                                    const SystemPaths& paths);

// Refreshes the edge when possible, brings the desktop app copy up to date
// from the bundled resources (`resources`, see resolve_bundled_resources) and
// starts it.
Status open_velmorrane_desktop_app(const std::optional<std::filesystem::path>& resources,
                                   const SystemPaths& paths);

// Stops and removes the background services, the desktop app and the hosts
// entry; with `purge` the install root too. Answers the removal report, in
// which a desktop app or hosts entry left behind is named.
Result<std::string> uninstall_self_hosted(const std::filesystem::path& install_root, bool purge,
                                          const SystemPaths& paths);

}  // namespace velmorrane::self_hosted
