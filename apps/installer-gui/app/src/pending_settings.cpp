/*
 * Resolves the host name and PDS choice from the installed profile first and the state second, and
 * takes an installation down again. The resolvers only return values and leave the state as it
 * was. The removal reads the same profile, so it must do so before the folder that holds it is
 * deleted.
 */
#include "pending_settings.hpp"

#include <system_error>

#include "self_hosted/desktop_app.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/platform.hpp"
#include "self_hosted/platform_macos.hpp"

namespace velmorrane::installer {

Result<std::string> resolve_edge_hostname(AppState& state) {
  // A legacy name is translated in the returned value only. Without a readable profile name the
  // state's is used, and only that one is validated.
  if (auto root = self_hosted::default_install_root())
    if (auto host = self_hosted::load_edge_hostname_from_profile(*root))
      return self_hosted::migrate_legacy_edge_hostname(*host);
  std::string host = state.edge_hostname.get();
  if (host.empty()) return std::string(self_hosted::DEFAULT_EDGE_HOSTNAME);
  return self_hosted::validate_edge_hostname(host);
}

PdsConfig resolve_pds_config(AppState& state) {
  if (auto root = self_hosted::default_install_root()) {
    // The error code keeps a failed file check from throwing; it then counts as no profile.
    std::error_code ec;
    if (std::filesystem::is_regular_file(*root / self_hosted::PROFILE_FILE_NAME, ec))
      return {self_hosted::load_pds_provider_from_profile(*root),
              self_hosted::load_custom_pds_url_from_profile(*root)};
  }
  PdsConfig config;
  config.provider = state.pds_provider.get();
  config.custom_pds_url = state.custom_pds_url.get();
  return config;
}

}  // namespace velmorrane::installer

namespace velmorrane::self_hosted {

Result<std::string> uninstall_self_hosted(const std::filesystem::path& install_root, bool purge) {
  // Services stop first, and a failure here ends the removal with the desktop app, hosts entry and
  // data still in place.
  if (auto stopped = MacOsInstaller().stop_services(install_root); !stopped) return stopped.take_error();
  (void)remove_desktop_app();
  // The host name is known only from the profile, so this must come before the purge. Failing to
  // remove the mapping does not stop the removal.
  if (auto host = load_edge_hostname_from_profile(install_root)) (void)remove_hosts_mapping(*host);
  std::string report =
      "Stopped and removed Velmorrane background services (Postgres, gateway, edge).\n\nRemoved LaunchAgents: "
      "app.velmorrane.postgres, app.velmorrane.gateway, app.velmorrane.edge. If macOS still shows Background Items "
      "alerts, open System Settings \u2192 General \u2192 Login Items and remove any remaining Velmorrane entries.";
  if (!purge) return report + "\n\nInstall data remains at " + install_root.string() +
                     " (delete that folder manually to free disk).";
  std::error_code ec;
  // A folder that is already gone is not an error. When deletion fails, the services have already
  // been stopped and part of the data may be gone.
  std::filesystem::remove_all(install_root, ec);
  if (ec) return fail(ec.message());
  return report + "\n\nDeleted install data at " + install_root.string() + ".";
}

}  // namespace velmorrane::self_hosted
