// The installer's resources folder: the gateway program, Caddy, the web files
// and the staged desktop app shipped beside the installer.
#pragma once

#include <filesystem>
#include <optional>

#include "velmorrane/shell/app.hpp"

namespace velmorrane::self_hosted {

// Developer commands named in the hints about missing resources.
inline constexpr const char* RELEASE_BUILD_COMMAND = "npm run build:release";
inline constexpr const char* FULL_INSTALLER_BUILD_COMMAND = "scripts/build-installer.sh";
// The gateway is built by its own project: only a path to it can put it in place.
inline constexpr const char* GATEWAY_STAGING_COMMAND =
    "scripts/build-installer.sh --gateway <path to velmorrane-gateway> --web <web files folder>";
inline constexpr const char* STAGE_EXPLORER_COMMAND = "npm run stage-explorer";

// "bin/velmorrane-gateway" or "bin/velmorrane-gateway.exe" is a regular file.
bool bundled_gateway_present(const std::filesystem::path& folder);
// "bin/caddy" or "bin/caddy.exe" is a regular file.
bool bundled_caddy_present(const std::filesystem::path& folder);
// "web/index.html" is a regular file.
bool bundled_web_present(const std::filesystem::path& folder);

// A folder holding the gateway program and the web files.
bool bundled_resources_ready(const std::filesystem::path& folder);

// Finds the resources folder through the application's resource folder. A
// "bundled" folder that is not ready is still returned, so that later steps can
// say exactly what is missing.
std::optional<std::filesystem::path> resolve_bundled_resources(const shell::Application& app);

}  // namespace velmorrane::self_hosted
