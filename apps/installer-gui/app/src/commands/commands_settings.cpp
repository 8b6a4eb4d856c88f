// Settings commands: the edge host name and PDS choice, kept in step between
// the installer's state and an existing installation's files.
#include <filesystem>

#include "commands/command_bodies.hpp"
#include "commands/settings.hpp"
#include "self_hosted/bundled_resources.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/maintenance.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/operation_guard.hpp"
#include "self_hosted/platform.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/file_queries.hpp"

namespace velmorrane::installer::commands {
namespace fs = std::filesystem;
namespace sh = self_hosted;

namespace {

// The page always reaches the edge on the fixed port, whatever an older
// profile holds.
Reply settings_reply(const AppState& state, const std::string& host, sh::PdsProvider provider,
                     const std::optional<std::string>& custom_pds_url) {
  auto settings =
      sh::build_settings(host, sh::EDGE_PUBLIC_PORT, provider, custom_pds_url, state.engine.paths);
  if (!settings) return settings.take_error();
  return sh::self_hosted_settings_to_json(*settings);
}

Status repair_gateway_configuration(const fs::path& install_root, const sh::SystemPaths& paths) {
  auto repaired = sh::repair_gateway_manifest(install_root);
  if (!repaired) return repaired.take_error();
  if (!*repaired) return {};
  logging::info(logging::TARGET_ROOT, "Repaired gateway manifest; reloading services");
  (void)sh::reload_runtime_after_config_change(install_root, paths);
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
  // installation writes it out again. A choice the installation could not
  // take is answered as the failure it is.
  if (auto root = sh::default_install_root()) {
    if (auto persisted = sh::persist_pds_provider(*root, provider, kept, state.engine.paths); !persisted)
      return persisted.take_error();
  }

  auto host = resolve_edge_hostname(state);
  if (!host) return host.take_error();
  return settings_reply(state, *host, provider, kept);
}

Reply set_edge_hostname(AppState& state, const std::string& edge_hostname) {
  auto host = sh::validate_edge_hostname(edge_hostname);
  if (!host) return host.take_error();
  state.edge_hostname.set(*host);
  const PdsConfig pds = resolve_pds_config(state);
  return settings_reply(state, *host, pds.provider, pds.custom_pds_url);
}

Reply get_self_hosted_settings(AppState& state) {
  logging::debug(logging::TARGET_ROOT, "get_self_hosted_settings");
  // Only an installation can need a migration or repair (and without one no
  // lock file is made). While another operation changes it its files are in
  // flux; both wait for the next call.
  if (auto root = sh::default_install_root(); root && is_folder(*root)) {
    auto guard = sh::try_begin_operation();
    if (guard) {
      if (auto migrated = sh::migrate_legacy_edge_hostname_of_installation(*root, state.engine.paths);
          !migrated)
        return migrated.take_error();
      if (auto repaired = repair_gateway_configuration(*root, state.engine.paths); !repaired)
        return repaired.take_error();
    }
  }

  auto host = resolve_edge_hostname(state);
  if (!host) return host.take_error();
  state.edge_hostname.set(*host);
  const PdsConfig pds = resolve_pds_config(state);
  state.pds_provider.set(pds.provider);
  state.custom_pds_url.set(pds.custom_pds_url);
  return settings_reply(state, *host, pds.provider, pds.custom_pds_url);
}

Reply open_self_hosted_edge(AppState& state, shell::Application& app) {
  // Opening rewrites the edge's configuration, restarts it and may copy the
  // desktop app: it waits for a running installation like the others.
  auto guard = sh::try_begin_operation();
  if (!guard) return guard.take_error();
  auto resources = sh::resolve_bundled_resources(app.resource_dir());
  if (auto opened = sh::open_velmorrane_desktop_app(resources, state.engine.paths); !opened)
    return opened.take_error();
  return Json(nullptr);
}

}  // namespace velmorrane::installer::commands
