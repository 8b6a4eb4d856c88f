// The whole installation of the home server on this Mac in one synchronous
// call: plan check, configuration, service programs, the PostgreSQL cluster,
// the three background services, readiness, the hosts entry and the desktop
// app. It answers with a report for the user or one failure message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "self_hosted/environment.hpp"
#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/triangle/manifest.hpp"

namespace velmorrane::self_hosted {

struct InstallInputs {
  std::filesystem::path install_root;
  triangle::TriangleDeviceManifestV1 local_manifest;
  // The bundled folder: gateway, Caddy, web files, desktop app.
  std::optional<std::filesystem::path> resources;
  std::string edge_hostname;
  PdsProvider pds_provider = PdsProvider::Bluesky;
  std::optional<std::string> custom_pds_url;
};

Result<std::string> install_self_hosted(const InstallInputs& inputs, const EngineEnvironment& engine);

}  // namespace velmorrane::self_hosted
