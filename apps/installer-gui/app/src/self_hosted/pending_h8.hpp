// Stand-ins for engine helpers that are being built elsewhere: the free-port
// test, the program search, the PostgreSQL tool check and the staged desktop
// app look-ups. Same names and meaning as the real ones; removed once those land.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmorrane::self_hosted {

// Whether a TCP listener on 127.0.0.1 at this port cannot be bound.
bool port_in_use(std::uint16_t port);

// The first regular file of that name in PATH, then in the usual package
// manager folders.
std::optional<std::filesystem::path> find_executable(const std::string& name);

struct PostgresToolStatus {
  std::optional<std::filesystem::path> initdb_path;
  std::optional<std::filesystem::path> pg_ctl_path;
  std::optional<std::uint32_t> major_version;
};

// Both tools found and a known major version of at least 16.
bool is_usable(const PostgresToolStatus& status);

PostgresToolStatus postgres_tool_status();

struct SystemPackageSpec {
  std::string display_name;
  std::string install_command;
  bool requires_admin = false;
};

SystemPackageSpec system_package_spec();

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
