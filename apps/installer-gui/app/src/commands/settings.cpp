/*
 * Both resolvers look up the install root again on every call and let a stored profile win over
 * the state. They take the state as const, so a caller that wants it to follow the answer must set
 * it.
 */
#include "commands/settings.hpp"

#include "self_hosted/local_hostname.hpp"
#include "self_hosted/maintenance.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/platform.hpp"

namespace velmorrane::installer {

Result<std::string> resolve_edge_hostname(const AppState& state) {
  if (auto root = self_hosted::default_install_root()) {
    // A profile that yields no host name is not an error; the state's name is used instead.
    if (auto stored = self_hosted::load_edge_hostname_from_profile(*root)) return *stored;
  }
  const std::string chosen = state.edge_hostname.get();
  if (chosen.empty()) return std::string(self_hosted::DEFAULT_EDGE_HOSTNAME);
  return self_hosted::validate_edge_hostname(chosen);
}

PdsConfig resolve_pds_config(const AppState& state) {
  auto root = self_hosted::default_install_root();
  if (root && self_hosted::installer_profile_exists(*root)) {
    // Provider and URL come from the same source, so a stored provider is never paired with the
    // state's URL.
    return {self_hosted::load_pds_provider_from_profile(*root),
            self_hosted::load_custom_pds_url_from_profile(*root)};
  }
  PdsConfig config;
  config.provider = state.pds_provider.get();
  config.custom_pds_url = state.custom_pds_url.get();
  return config;
}

}  // namespace velmorrane::installer
