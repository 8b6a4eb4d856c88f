// The whole installation of the home server on this Mac in one synchronous
// call: plan check, configuration, service programs, the PostgreSQL cluster,
// the three background services, readiness, the hosts entry and the desktop
// app. It answers with a report for the user or one failure message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "self_hosted/health.hpp"
#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/triangle/manifest.hpp"

namespace velmorrane::self_hosted {

// How long the installation waits for the started services.
struct ReadinessLimits {
  std::uint64_t postgres_seconds = POSTGRES_WAIT_SECONDS;
  std::uint64_t edge_seconds = EDGE_HEALTH_WAIT_SECONDS;
};

// The limits the install command uses: the defaults unless a test tool set
// shorter ones at start-up.
ReadinessLimits configured_readiness_limits();
void set_configured_readiness_limits(ReadinessLimits limits);

struct InstallInputs {
  std::filesystem::path install_root;
  triangle::TriangleDeviceManifestV1 local_manifest;
  // The bundled folder: gateway, Caddy, web files, desktop app.
  std::optional<std::filesystem::path> resources;
  std::string edge_hostname;
  PdsProvider pds_provider = PdsProvider::Bluesky;
  std::optional<std::string> custom_pds_url;
  // The installer's resource folder, which holds the deployment settings
  // (the local database password).
  std::optional<std::filesystem::path> settings_dir;
};

Result<std::string> install_self_hosted(const InstallInputs& inputs, ReadinessLimits limits = {});

}  // namespace velmorrane::self_hosted
