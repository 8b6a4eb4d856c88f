/*
 * Looks up a staged desktop app and its staging record below a resources folder. The two look-ups
 * are independent, read the disk on each call, and answer with nothing instead of an error when
 * their part is absent or unusable.
 */
#include "self_hosted/pending_h8.hpp"

#include <cstdint>

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {

namespace fs = std::filesystem;

std::optional<fs::path> bundled_explorer_source(const fs::path& resources) {
  fs::path app = resources / "explorer" / "Velmorrane.app";
  // With an error code given, a missing path yields false here instead of an exception.
  std::error_code ec;
  if (fs::is_directory(app, ec)) return app;
  return std::nullopt;
}

std::optional<ExplorerStageManifest> read_explorer_stage_manifest(const fs::path& resources) {
  auto text = read_file(resources / "explorer" / "stage-manifest.json");
  if (!text) return std::nullopt;
  auto json = parse_json(*text);
  if (!json) return std::nullopt;
  JsonObjectReader reader(*json, "ExplorerStageManifest");
  auto schema = reader.u32("schema_version");
  auto version = reader.string("bundle_version");
  auto staged = reader.unsigned_integer("staged_at", UINT64_MAX);
  // All three fields are required: there is no partly filled manifest.
  if (!reader.check() || !schema || !version || !staged) return std::nullopt;
  return ExplorerStageManifest{*schema, *version, *staged};
}

}  // namespace velmorrane::self_hosted
