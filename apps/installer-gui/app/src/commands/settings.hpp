// Where the current edge host name and PDS choice come from: the stored
// profile once an installation exists, the installer's state before that.
#pragma once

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

// The profile's host name (legacy name migrated, not validated) when there
// is one; otherwise the state's, checked, or the default when it is empty.
Result<std::string> resolve_edge_hostname(const AppState& state);

// The profile's provider and custom URL once a profile exists (bluesky and
// none when it cannot be read); otherwise the state's.
PdsConfig resolve_pds_config(const AppState& state);

}  // namespace velmorrane::installer
