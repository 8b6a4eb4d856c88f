// Stand-ins for the staged desktop app look-ups that are being built
// elsewhere. Same names and meaning as the real ones; removed once those land.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmorrane::self_hosted {

struct ExplorerStageManifest {
  std::uint32_t schema_version = 0;
  std::string bundle_version;
  std::uint64_t staged_at = 0;
};

// "explorer/Velmorrane.app" in the resources folder, when it is a folder.
std::optional<std::filesystem::path> bundled_explorer_source(const std::filesystem::path& resources);

// "explorer/stage-manifest.json" in the resources folder, when it reads as a
// staging record.
std::optional<ExplorerStageManifest> read_explorer_stage_manifest(const std::filesystem::path& resources);

}  // namespace velmorrane::self_hosted
