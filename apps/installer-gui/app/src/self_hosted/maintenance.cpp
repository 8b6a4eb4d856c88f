/*
 * Changes an existing installation: stores a new PDS choice, renames a legacy host, refreshes the
 * edge, opens the desktop app and uninstalls. The installer profile is the source of truth and the
 * sign that there is an installation; the configuration functions do nothing without it. Changes
 * flow from the profile to the gateway manifest and the Caddyfile, and the agents are reloaded
 * last so that they start with the new files. The steps are not a transaction: after a failure,
 * files already written stay as they are.
 */
#include "self_hosted/maintenance.hpp"

#include <string_view>
#include <system_error>
#include <vector>

#include "self_hosted/desktop_app.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/platform.hpp"
#include "self_hosted/platform_macos.hpp"
#include "self_hosted/url.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace fs = std::filesystem;
namespace logging = installer::logging;

namespace {

Status reload_agent(std::string_view label, const SystemPaths& paths) {
  auto agents_dir = launch_agents_dir();
  if (!agents_dir) return agents_dir.take_error();
  return load_agent(*agents_dir, label, paths);
}

// Paragraphs are parted by one blank line, with none before the first or after the last.
std::string join_paragraphs(const std::vector<std::string>& paragraphs) {
  std::string out;
  for (const auto& paragraph : paragraphs) {
    if (!out.empty()) out += "\n\n";
    out += paragraph;
  }
  return out;
}

// The names come from AGENT_LABELS, so an agent added there appears in the report without a change
// here.
std::string removed_agents_paragraph() {
  std::string labels;
  for (std::string_view label : AGENT_LABELS) {
    if (!labels.empty()) labels += ", ";
    labels += label;
  }
  return "Removed LaunchAgents: " + labels +
         ". If macOS still shows Background Items alerts, open System Settings \u2192 General \u2192 Login "
         "Items and remove any remaining Velmorrane entries.";
}

}  // namespace

bool installer_profile_exists(const fs::path& install_root) {
  // Anything under the name counts: a FIFO or a folder there is reported when
  // it is read, not taken for "not installed".
  return something_at(install_layout(install_root).profile);
}

// A blank text such as "  " counts as no URL; any other is returned as given, surrounding white
// space included.
std::optional<std::string> kept_custom_pds_url(const std::optional<std::string>& url) {
  if (!url || trim(*url).empty()) return std::nullopt;
  return url;
}

// Rebuilds the Caddyfile from the profile, then reloads the edge agent. The file must be written
// first, or the agent would start with the old routing.
Status ensure_edge_routing(const fs::path& install_root, const SystemPaths& paths) {
  if (!installer_profile_exists(install_root)) return {};
  auto context = install_context_from_profile(install_root);
  if (!context) return context.take_error();
  if (auto written = write_caddyfile(*context); !written) return written;
  return reload_agent(EDGE_AGENT_LABEL, paths);
}

// The edge comes first, and its failure leaves the gateway alone. Without a profile the edge step
// succeeds at once but the gateway is still reloaded, so callers check for the profile beforehand.
Status reload_runtime_after_config_change(const fs::path& install_root, const SystemPaths& paths) {
  if (auto edge = ensure_edge_routing(install_root, paths); !edge) return edge;
  return reload_agent(GATEWAY_AGENT_LABEL, paths);
}

namespace {

Status write_pds_choice(const fs::path& install_root, PdsProvider provider,
                        const std::optional<std::string>& custom_pds_url, const SystemPaths& paths) {
  const InstallLayout layout = install_layout(install_root);
  // Before an installation the choice lives in the installer's state only.
  if (!installer_profile_exists(install_root)) return {};

  auto profile = read_installer_profile(layout.profile);
  if (!profile) return profile.take_error();
  profile->pds_provider = provider;
  profile->pds_custom_url = kept_custom_pds_url(custom_pds_url);
  // Written before the manifest, because the Caddyfile rebuilt during the reload takes its context
  // from the profile.
  if (auto written = write_json_file(layout.profile, *profile); !written) return written;

  // With no manifest there is no gateway configuration to bring in line, so the stored choice is
  // enough and nothing is reloaded.
  if (!is_file(layout.gateway_manifest)) return {};
  auto gateway = read_gateway_manifest(layout.gateway_manifest);
  if (!gateway) return gateway.take_error();
  apply_gateway_edge_urls(*gateway, profile->edge_hostname, profile->edge_public_port);
  // Takes the URL from the profile, where a blank one has already become none, so that both files
  // hold the same choice.
  if (auto applied = apply_pds_fields_to_gateway_manifest(*gateway, provider, profile->pds_custom_url);
      !applied)
    return applied;
  if (auto written = write_json_file(layout.gateway_manifest, *gateway); !written) return written;
  return reload_runtime_after_config_change(install_root, paths);
}

}  // namespace

// Wraps the actual work so that each way it can fail is logged in one place. The custom URL
// reaches the log only through url_for_log.
Status persist_pds_provider(const fs::path& install_root, PdsProvider provider,
                            const std::optional<std::string>& custom_pds_url, const SystemPaths& paths) {
  logging::info(logging::TARGET_SELF_HOSTED, "Persisting PDS provider",
                {{"install_root", install_root.string()},
                 {"provider", std::string(pds_provider_name(provider))},
                 {"custom_pds", custom_pds_url ? url_for_log(*custom_pds_url) : "none"}});
  Status written = write_pds_choice(install_root, provider, custom_pds_url, paths);
  if (!written)
    logging::error(logging::TARGET_SELF_HOSTED, "Persisting PDS provider failed",
                   {{"install_root", install_root.string()}, {"error", written.error()}});
  return written;
}

// Rewrites the stored host name in the profile, the manifest and the Caddyfile. Failing to write
// one of these is an error; clearing the old hosts entry and reloading the agents are best effort.
Status migrate_legacy_edge_hostname_of_installation(const fs::path& install_root, const SystemPaths& paths) {
  const InstallLayout layout = install_layout(install_root);
  if (!installer_profile_exists(install_root)) return {};
  auto profile = read_installer_profile(layout.profile);
  if (!profile) return profile.take_error();
  // A copy, because the profile's field is overwritten below while the old name is still needed
  // for the hosts file and the log.
  const std::string stored = profile->edge_hostname;
  const std::string migrated = migrate_legacy_edge_hostname(stored);
  // The migrated name is also normalized, so a stored "Edge.Example." goes on and is rewritten as
  // "edge.example", while a name already in normal form ends here.
  if (migrated == stored) return {};

  profile->edge_hostname = migrated;
  if (auto written = write_json_file(layout.profile, *profile); !written) return written;

  if (is_file(layout.gateway_manifest)) {
    auto gateway = read_gateway_manifest(layout.gateway_manifest);
    if (!gateway) return gateway.take_error();
    apply_gateway_edge_urls(*gateway, migrated, profile->edge_public_port);
    if (auto written = write_json_file(layout.gateway_manifest, *gateway); !written) return written;
  }

  // Read back from disk, so the profile must already hold the new name; otherwise the Caddyfile
  // would be written for the old one.
  auto context = install_context_from_profile(install_root);
  if (!context) return context.take_error();
  if (auto written = write_caddyfile(*context); !written) return written;

  // A name that only differed in its spelling is the same host: its entry
  // stays.
  if (normalize_edge_hostname(stored) != migrated) (void)remove_hosts_mapping(stored, paths);
  logging::info(logging::TARGET_ROOT, "Migrated legacy edge hostname", {{"from", stored}, {"to", migrated}});
  (void)reload_runtime_after_config_change(install_root, paths);
  return {};
}

Status open_velmorrane_desktop_app(const std::optional<fs::path>& resources, const SystemPaths& paths) {
  logging::info(logging::TARGET_SELF_HOSTED, "Open Velmorrane desktop app requested");
  // A stale edge must not keep the user from the app; the opening goes on.
  if (auto root = default_install_root()) (void)ensure_edge_routing(*root, paths);

  // Must succeed before the launch, which is given no app path and relies on the app being in
  // place.
  auto installed = ensure_desktop_app_installed(resources, paths);
  if (!installed) return installed.take_error();
  logging::info(logging::TARGET_SELF_HOSTED, "Launching Velmorrane", {{"app_path", installed->string()}});
  return launch_installed_desktop_app(paths);
}

// Returns the text to show the user. The desktop app and the hosts entry go in either case; purge
// decides only about the data folder.
Result<std::string> uninstall_self_hosted(const fs::path& install_root, bool purge,
                                          const SystemPaths& paths) {
  const MacOsInstaller platform(paths);
  // Comes first and ends the uninstall on failure, so the data folder is not deleted under a
  // running database.
  if (auto stopped = platform.stop_services(install_root); !stopped) return stopped.take_error();

  // Neither of these stops the removal, but the report must not claim what
  // did not happen.
  std::vector<std::string> notes;
  if (auto removed = remove_desktop_app(); !removed)
    notes.push_back("Could not remove the desktop app: " + removed.error());
  // Read before a purge deletes the profile that names the host.
  if (auto host = load_edge_hostname_from_profile(install_root)) {
    if (auto unmapped = remove_hosts_mapping(*host, paths); !unmapped)
      notes.push_back("Could not remove " + *host + " from the hosts file: " + unmapped.error());
  }

  std::vector<std::string> report = {
      "Stopped and removed Velmorrane background services (Postgres, gateway, edge).",
      removed_agents_paragraph(),
  };
  const std::string root = install_root.string();
  if (purge) {
    // With an error code remove_all reports failure instead of throwing. Part of the folder may
    // already be gone by then. A folder that does not exist is no error, so a purge can be
    // repeated.
    std::error_code ec;
    if (something_at(install_root)) {
      fs::remove_all(install_root, ec);
      if (ec) return fail(ec.message());
    }
    report.push_back("Deleted install data at " + root + ".");
  } else {
    report.push_back("Install data remains at " + root + " (delete that folder manually to free disk).");
  }
  // Problems come last, after the account of what was done.
  report.insert(report.end(), notes.begin(), notes.end());
  return join_paragraphs(report);
}

}  // namespace velmorrane::self_hosted
