#include "self_hosted/bundled_resources.hpp"

#include <array>

#include "logging.hpp"

namespace velmorrane::self_hosted {
namespace {

namespace fs = std::filesystem;
namespace logging = installer::logging;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The application's resource path resolver: names relative to its resource
// folder.
std::optional<fs::path> resolve_resource(const shell::Application& app, const fs::path& name) {
  auto dir = app.resource_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}

}  // namespace

bool bundled_gateway_present(const fs::path& folder) {
  return is_file(folder / "bin" / "velmorrane-gateway") || is_file(folder / "bin" / "velmorrane-gateway.exe");
}

bool bundled_caddy_present(const fs::path& folder) {
  return is_file(folder / "bin" / "caddy") || is_file(folder / "bin" / "caddy.exe");
}

bool bundled_web_present(const fs::path& folder) { return is_file(folder / "web" / "index.html"); }

bool bundled_resources_ready(const fs::path& folder) {
  return is_dir(folder) && bundled_gateway_present(folder) && bundled_web_present(folder);
}

std::optional<fs::path> resolve_bundled_resources(const shell::Application& app) {
  static const std::array<const char*, 3> probes = {"bundled/bin/velmorrane-gateway",
                                                    "bundled/bin/velmorrane-gateway.exe",
                                                    "bundled/web/index.html"};
  for (const char* name : probes) {
    auto resolved = resolve_resource(app, name);
    if (!resolved || !is_file(*resolved)) continue;
    fs::path candidate = resolved->parent_path().parent_path();
    if (bundled_resources_ready(candidate)) {
      logging::debug(logging::TARGET_SELF_HOSTED, "Using bundled resources from the application's resource resolver",
                 {{"bundled_root", candidate.string()}});
      return candidate;
    }
    // The first file found decides; the other names are not tried.
    break;
  }

  auto dir = app.resource_dir();
  if (dir) {
    for (const fs::path& candidate : {*dir / "bundled", *dir / "resources" / "bundled"}) {
      if (bundled_resources_ready(candidate)) {
        logging::debug(logging::TARGET_SELF_HOSTED, "Using bundled resources from resource_dir",
                   {{"bundled_root", candidate.string()}});
        return candidate;
      }
    }
    fs::path fallback = *dir / "bundled";
    if (is_dir(fallback)) {
      logging::warn(logging::TARGET_SELF_HOSTED, "Bundled resources not ready; using fallback path for error messages",
                {{"bundled_root", fallback.string()}});
      return fallback;
    }
  }

  logging::warn(logging::TARGET_SELF_HOSTED, "No bundled resources directory found");
  return std::nullopt;
}

}  // namespace velmorrane::self_hosted
