// Stand-ins for the settings resolvers and the removal of the home server
// until their own modules are in this tree; same names and meaning as those.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::installer {

struct PdsConfig {
  self_hosted::PdsProvider provider = self_hosted::PdsProvider::Bluesky;
  std::optional<std::string> custom_pds_url;
};

// The profile's host name when a profile holds one, else AppState's, checked.
Result<std::string> resolve_edge_hostname(AppState& state);
// The profile's provider and custom URL when a profile exists, else AppState's.
PdsConfig resolve_pds_config(AppState& state);

}  // namespace velmorrane::installer

namespace velmorrane::self_hosted {

// Stops and removes the services, the desktop app and the hosts entry;
// `purge` also deletes the install root.
Result<std::string> uninstall_self_hosted(const std::filesystem::path& install_root, bool purge);

}  // namespace velmorrane::self_hosted
