/*
 * Finds the folder that holds the gateway program and the web files by testing for particular
 * regular files beneath it. The search in resolve_bundled_resources goes from complete to
 * incomplete: folders that pass bundled_resources_ready come first, then a bare "bundled" folder,
 * then no folder. No result is kept between calls, so each call looks at the disk again.
 */
#include "self_hosted/bundled_resources.hpp"

#include <array>

#include "support/logging.hpp"
#include "velmorrane/base/file_queries.hpp"

namespace velmorrane::self_hosted {
namespace {

namespace fs = std::filesystem;
namespace logging = installer::logging;

}  // namespace

bool bundled_gateway_present(const fs::path& folder) {
  return is_file(folder / "bin" / "velmorrane-gateway") || is_file(folder / "bin" / "velmorrane-gateway.exe");
}

bool bundled_caddy_present(const fs::path& folder) {
  return is_file(folder / "bin" / "caddy") || is_file(folder / "bin" / "caddy.exe");
}

bool bundled_web_present(const fs::path& folder) { return is_file(folder / "web" / "index.html"); }

bool bundled_resources_ready(const fs::path& folder) {
  // Caddy is not part of being ready: a folder without it still passes, and code that needs Caddy
  // has to ask bundled_caddy_present as well.
  return is_folder(folder) && bundled_gateway_present(folder) && bundled_web_present(folder);
}

std::optional<fs::path> resolve_bundled_resources(const std::optional<fs::path>& resource_dir) {
  static const std::array<const char*, 3> probes = {
      "bundled/bin/velmorrane-gateway", "bundled/bin/velmorrane-gateway.exe", "bundled/web/index.html"};
  if (!resource_dir) {
    logging::warn(logging::TARGET_SELF_HOSTED, "No bundled resources directory found");
    return std::nullopt;
  }
  const fs::path& dir = *resource_dir;
  for (const char* name : probes) {
    const fs::path resolved = dir / name;
    if (!is_file(resolved)) continue;
    // Two steps up drop the file name and its "bin" or "web" folder: dir/bundled/web/index.html
    // gives dir/bundled. Each probe must therefore lie exactly two levels below the root.
    fs::path candidate = resolved.parent_path().parent_path();
    if (bundled_resources_ready(candidate)) {
      logging::debug(logging::TARGET_SELF_HOSTED,
                     "Using bundled resources from the application's resource resolver",
                     {{"bundled_root", candidate.string()}});
      return candidate;
    }
    // The first file found decides; the other names are not tried.
    break;
  }

  for (const fs::path& candidate : {dir / "bundled", dir / "resources" / "bundled"}) {
    if (bundled_resources_ready(candidate)) {
      logging::debug(logging::TARGET_SELF_HOSTED, "Using bundled resources from resource_dir",
                     {{"bundled_root", candidate.string()}});
      return candidate;
    }
  }
  fs::path fallback = dir / "bundled";
  // An incomplete "resources/bundled" gets no such second chance and ends in the warning below.
  if (is_folder(fallback)) {
    logging::warn(logging::TARGET_SELF_HOSTED,
                  "Bundled resources not ready; using fallback path for error messages",
                  {{"bundled_root", fallback.string()}});
    return fallback;
  }

  logging::warn(logging::TARGET_SELF_HOSTED, "No bundled resources directory found");
  return std::nullopt;
}

}  // namespace velmorrane::self_hosted
