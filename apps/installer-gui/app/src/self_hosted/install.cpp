/*
 * One call runs the installation in a fixed order and returns the first failure as it stands,
 * without undoing the steps before it. The plan, the PostgreSQL tools and the hostname are checked
 * ahead of the first step that writes files. Configuration and programs then go in place, the
 * cluster is made, the services are started, and the call waits for the database and then the
 * edge. Past that point nothing fails the call: the hosts entry and the desktop app just add
 * paragraphs to the report.
 */
#include "self_hosted/install.hpp"

#include "self_hosted/deployment_settings.hpp"
#include "self_hosted/desktop_app.hpp"
#include "self_hosted/install_plan.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/maintenance.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/platform_macos.hpp"
#include "self_hosted/postgres.hpp"
#include "self_hosted/url.hpp"
#include "support/logging.hpp"

namespace velmorrane::self_hosted {
namespace fs = std::filesystem;
namespace logging = installer::logging;

namespace {

// Joins the labels in plan order, for example "Network ports, Gateway binary"; empty when nothing
// is blocked.
std::string blocked_labels(const InstallPlan& plan) {
  std::string labels;
  for (const auto& action : plan.actions) {
    if (action.state != ActionState::Blocked) continue;
    if (!labels.empty()) labels += ", ";
    labels += action.label;
  }
  return labels;
}

// Everything of the report that follows the hosts note: where things are,
// and how to remove the background items again.
void add_locations(std::string& report, const InstallContext& context) {
  // The ports shown come from the profile derived from this context, so the report follows the
  // profile rather than repeating constants.
  const InstallerProfile profile = InstallerProfile::from_context(context);
  report += "\n\nProfile: " + std::string(PROFILE_FILE_NAME) + " (Postgres " +
            std::to_string(profile.postgres_port) + ", gateway internal " +
            std::to_string(profile.gateway_bind_port) + ", edge public " +
            std::to_string(profile.edge_public_port) + ").";
  report += "\n\nService logs: " + (context.install_root / "logs").string();
  report += "\n\nInstaller log: " + logging::installer_log_path().string();
  report +=
      "\n\nmacOS registers three background items (Postgres, gateway, Caddy). Use \u201cRemove home "
      "server\u201d on "
      "Step 4 to unload them, or manage them under System Settings \u2192 General \u2192 Login Items.";
}

// The hosts entry and the desktop app never fail the installation: their
// trouble becomes a note in the report.
std::optional<std::string> hosts_note(const std::string& host, const std::string& edge_url,
                                      const SystemPaths& paths) {
  // No value means that this host needs no hosts entry, and the report then gets no paragraph
  // about it.
  if (!should_register_in_hosts(host)) return std::nullopt;
  auto mapped = ensure_hosts_mapping(host, paths);
  if (mapped) return "Registered " + host + " \u2192 127.0.0.1 in your hosts file.";
  return "Could not update the hosts file (" + mapped.error() + "). Open " + edge_url +
         " after adding the entry manually, or use http://127.0.0.1:" + std::to_string(EDGE_PUBLIC_PORT) +
         ".";
}

// Appends the outcome to the report. A failed install is also logged and ends here, since there is
// then nothing new to launch; a failed launch leaves the app installed and adds one more
// paragraph.
void add_desktop_app(std::string& report, const std::optional<fs::path>& resources,
                     const SystemPaths& paths) {
  auto installed = install_desktop_app(resources, paths);
  if (!installed) {
    logging::warn(logging::TARGET_SELF_HOSTED, "Velmorrane desktop app install skipped",
                  {{"error", installed.error()}});
    report += "\n\nVelmorrane desktop app was not installed: " + installed.error();
    return;
  }
  report += "\n\nInstalled Velmorrane app at " + installed->string() + ".";
  if (auto launched = launch_installed_desktop_app(paths); !launched)
    report += "\n\nCould not launch Velmorrane: " + launched.error();
}

// Marks the end of one stretch of the installation in the log, so that the
// time each one takes can be read from the time stamps.
void step_done(std::string_view step) {
  logging::debug(logging::TARGET_SELF_HOSTED, "Install step done", {{"step", std::string(step)}});
}

}  // namespace

Result<std::string> install_self_hosted(const InstallInputs& inputs, const EngineEnvironment& engine) {
  const fs::path& root = inputs.install_root;
  const SystemPaths& paths = engine.paths;
  const ReadinessLimits& limits = engine.readiness;
  logging::info(logging::TARGET_SELF_HOSTED, "Starting self-hosted install",
                {{"install_root", root.string()},
                 {"edge_hostname", inputs.edge_hostname},
                 {"pds_provider", std::string(pds_provider_name(inputs.pds_provider))},
                 {"bundled", inputs.resources ? inputs.resources->string() : "none"}});

  // The plan is built anew, so ports and bundled files are judged as they are at this moment, not
  // as an earlier plan showed them.
  auto plan = build_install_plan(root, inputs.resources, paths);
  if (!plan) return plan.take_error();
  if (!plan->ready)
    return fail("Install plan blocked: " + blocked_labels(*plan) +
                ". Fix them in Step 0 (Refresh plan) before installing.");

  const fs::path data_dir = root / "postgres";
  // Must be read before ensure_postgres, which may create the cluster; the answer also decides how
  // the deployment settings are obtained below.
  const bool existing_cluster = cluster_exists(data_dir);
  // A ready plan does not prove that the tools exist: PostgreSQL still to be installed counts as
  // WillInstall, which does not block. An existing cluster skips this test, just as the plan skips
  // its own.
  if (!existing_cluster && !is_usable(postgres_tool_status(paths)))
    return fail("PostgreSQL 16+ tools are not available. Run Express install (system package phase) first.");

  // From here on the validated host is used in place of the raw input, both in the configuration
  // and in the URL shown to the user.
  auto host = validate_edge_hostname(inputs.edge_hostname);
  if (!host) return host.take_error();
  const std::string edge_url = edge_public_base_url(*host, EDGE_PUBLIC_PORT);
  step_done("plan");

  InstallContext context;
  context.install_root = root;
  context.postgres_data_dir = data_dir;
  context.edge_hostname = *host;
  context.custom_pds_url = kept_custom_pds_url(inputs.custom_pds_url);
  context.pds_provider = inputs.pds_provider;

  // Read before write_manifests replaces the gateway configuration that
  // holds an existing cluster's password.
  auto deployment = deployment_settings_for_install(install_layout(root).gateway_manifest, existing_cluster);
  if (!deployment) return deployment.take_error();
  if (auto written = write_manifests(context, inputs.local_manifest, *deployment); !written)
    return written.take_error();
  if (auto staged = stage_bundled_artifacts(root, inputs.resources); !staged) return staged.take_error();
  step_done("files");

  // The password comes from the same settings that write_manifests was given, so the cluster and
  // the written configuration work from one value.
  const MacOsInstaller installer(paths, deployment->local_database_password);
  if (auto laid_out = installer.ensure_layout(root); !laid_out) return laid_out.take_error();
  // The cluster has to be in place before start_services, which starts the PostgreSQL that runs on
  // it.
  if (auto cluster = installer.ensure_postgres(data_dir, POSTGRES_PORT); !cluster)
    return cluster.take_error();
  step_done("cluster");
  if (auto started = installer.start_services(root); !started) return started.take_error();
  step_done("agents");

  // Started services may not answer yet. The database is awaited first so that its trouble is
  // reported as such and not as a 502 from the edge. The two limits add up: 45 s and 90 s by
  // default, so about 135 s at worst.
  if (auto db = wait_for_tcp("127.0.0.1", POSTGRES_PORT, limits.postgres_seconds); !db)
    return db.take_error();
  // The check goes to the loopback address because the edge hostname may not resolve until the
  // hosts entry is made further down.
  if (auto edge = wait_for_edge_health(health_check_url("127.0.0.1", EDGE_PUBLIC_PORT), limits.edge_seconds);
      !edge)
    return edge.take_error();
  step_done("readiness");

  std::string report = "Home server ready at " + edge_url + ".";
  if (auto note = hosts_note(*host, edge_url, paths)) report += "\n\n" + *note;
  step_done("hosts");
  add_locations(report, context);
  add_desktop_app(report, inputs.resources, paths);
  step_done("desktop_app");

  logging::info(logging::TARGET_SELF_HOSTED, "Self-hosted install completed",
                {{"install_root", root.string()}, {"edge_url", url_for_log(edge_url)}});
  return report;
}

}  // namespace velmorrane::self_hosted
