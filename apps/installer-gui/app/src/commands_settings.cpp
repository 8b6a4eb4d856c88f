// Settings commands: the edge host name and PDS choice, kept in step between
// the installer's state and an existing installation's files.
#include <filesystem>

#include "command_bodies.hpp"
#include "logging.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/maintenance.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/operation_guard.hpp"
#include "self_hosted/platform.hpp"
#include "settings.hpp"

namespace velmorrane::installer::commands {
namespace fs = std::filesystem;
namespace sh = self_hosted;

namespace {

// The page always reaches the edge on the fixed port, whatever an older
// profile holds.
Reply settings_reply(const std::string& host, sh::PdsProvider provider,
                     const std::optional<std::string>& custom_pds_url) {
  auto settings = sh::build_settings(host, sh::EDGE_PUBLIC_PORT, provider, custom_pds_url);
  if (!settings) return settings.take_error();
  return sh::self_hosted_settings_to_json(*settings);
}

// An installation made when the default host name was another one still
// names it in its files; they all move to the current default.
Status maybe_migrate_legacy_edge_hostname(const fs::path& install_root) {
  const sh::InstallLayout layout = sh::install_layout(install_root);
  if (!sh::installer_profile_exists(install_root)) return {};
  auto profile = sh::read_installer_profile(layout.profile);
  if (!profile) return profile.take_error();
  const std::string stored = profile->edge_hostname;
  const std::string migrated = sh::migrate_legacy_edge_hostname(stored);
  if (migrated == stored) return {};

  profile->edge_hostname = migrated;
  if (auto written = sh::write_json_file(layout.profile, *profile); !written) return written;

  std::error_code ec;
  if (fs::is_regular_file(layout.gateway_manifest, ec)) {
    auto gateway = sh::read_gateway_manifest(layout.gateway_manifest);
    if (!gateway) return gateway.take_error();
    sh::apply_gateway_edge_urls(*gateway, migrated, profile->edge_public_port);
    if (auto written = sh::write_json_file(layout.gateway_manifest, *gateway); !written) return written;
  }

  auto context = sh::install_context_from_profile(install_root);
  if (!context) return context.take_error();
  if (auto written = sh::write_caddyfile(*context); !written) return written;

  // A name that only differed in its spelling is the same host: its entry
  // stays.
  if (sh::normalize_edge_hostname(stored) != migrated) (void)sh::remove_hosts_mapping(stored);
  logging::info(logging::TARGET_ROOT, "Migrated legacy edge hostname", {{"from", stored}, {"to", migrated}});
  (void)sh::reload_runtime_after_config_change(install_root);
  return {};
}

Status repair_gateway_configuration(const fs::path& install_root) {
  auto repaired = sh::repair_gateway_manifest(install_root);
  if (!repaired) return repaired.take_error();
  if (!*repaired) return {};
  logging::info(logging::TARGET_ROOT, "Repaired gateway manifest; reloading services");
  (void)sh::reload_runtime_after_config_change(install_root);
  return {};
}

}  // namespace

Reply set_pds_provider(AppState& state, sh::PdsProvider provider,
                       const std::optional<std::string>& custom_pds_url) {
  if (provider == sh::PdsProvider::Custom) {
    // Only the check counts; the URL is kept as the page sent it.
    if (auto checked = sh::normalize_pds_base_url(custom_pds_url.value_or("")); !checked)
      return checked.take_error();
  }
  // The files may be rewritten below; not while an installation or removal
  // works on them. Nothing has changed yet when the answer is busy.
  auto guard = sh::try_begin_operation();
  if (!guard) return guard.take_error();
  state.pds_provider.set(provider);
  const auto kept = sh::kept_custom_pds_url(custom_pds_url);
  state.custom_pds_url.set(kept);
  // The choice is in the state whatever happens to the files; the next
  // installation writes it out again.
  if (auto root = sh::default_install_root()) (void)sh::persist_pds_provider(*root, provider, kept);

  auto host = resolve_edge_hostname(state);
  if (!host) return host.take_error();
  return settings_reply(*host, provider, kept);
}

Reply set_edge_hostname(AppState& state, const std::string& edge_hostname) {
  auto host = sh::validate_edge_hostname(edge_hostname);
  if (!host) return host.take_error();
  state.edge_hostname.set(*host);
  const PdsConfig pds = resolve_pds_config(state);
  return settings_reply(*host, pds.provider, pds.custom_pds_url);
}

Reply get_self_hosted_settings(AppState& state) {
  logging::debug(logging::TARGET_ROOT, "get_self_hosted_settings");
  {
    // While another operation changes the installation its files are in
    // flux; the migration and repair wait for the next call.
    auto guard = sh::try_begin_operation();
    auto root = sh::default_install_root();
    if (root && guard) {
      if (auto migrated = maybe_migrate_legacy_edge_hostname(*root); !migrated) return migrated.take_error();
      if (auto repaired = repair_gateway_configuration(*root); !repaired) return repaired.take_error();
    }
  }

  auto host = resolve_edge_hostname(state);
  if (!host) return host.take_error();
  state.edge_hostname.set(*host);
  const PdsConfig pds = resolve_pds_config(state);
  state.pds_provider.set(pds.provider);
  state.custom_pds_url.set(pds.custom_pds_url);
  return settings_reply(*host, pds.provider, pds.custom_pds_url);
}

Reply open_self_hosted_edge(AppState&, shell::Application& app) {
  // Opening rewrites the edge's configuration, restarts it and may copy the
  // desktop app: it waits for a running installation like the others.
  auto guard = sh::try_begin_operation();
  if (!guard) return guard.take_error();
  if (auto opened = sh::open_velmorrane_desktop_app(app); !opened) return opened.take_error();
  return Json(nullptr);
}

}  // namespace velmorrane::installer::commands
