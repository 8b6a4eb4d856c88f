// The version-1 triangle manifest: what one device of the triangle needs to
// know about itself and the other two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::triangle {

inline constexpr std::uint32_t TRIANGLE_SCHEMA_VERSION = 1;
inline constexpr std::string_view TRIANGLE_DEVICE_KIND = "velmorrane.personal_triangle.device_v1";

struct DeviceStoragePolicy {
  std::string data_root;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::uint64_t> warn_bytes;

  bool operator==(const DeviceStoragePolicy&) const = default;
};

struct DeviceInfo {
  std::optional<std::string> display_name;
  std::optional<std::string> peer_id;
  std::optional<DeviceStoragePolicy> storage;

  bool operator==(const DeviceInfo&) const = default;
};

struct TriangleDeviceManifestV1 {
  std::uint32_t schema_version = TRIANGLE_SCHEMA_VERSION;
  std::string kind = std::string(TRIANGLE_DEVICE_KIND);
  std::optional<DeviceInfo> device;
  std::string libp2p_identity_key_b64;
  std::vector<std::string> bootstrap_nodes;
  std::vector<std::string> pinning_targets;
  std::string swarm_master_secret_hex;
  std::string jwt_secret_hex;

  // Guards every writer against a document that was not built by the
  // manifest builder: only the version and the kind are looked at.
  Status validate_v1_triangle_document() const;

  bool operator==(const TriangleDeviceManifestV1&) const = default;
};

// JSON forms: keys in their fixed order, absent members left out (never null).
Json to_json(const DeviceStoragePolicy& policy);
Json to_json(const DeviceInfo& info);
Json to_json(const TriangleDeviceManifestV1& manifest);

// The written form: two-space pretty JSON, no line break at the end.
std::string to_pretty_text(const TriangleDeviceManifestV1& manifest);

// Checks the manifest and writes its pretty form. The file holds a private
// key, so it is replaced atomically and ends with mode 0600 whatever mode an
// older file had. Failures are the check's message or the system's error text.
Status write_triangle_json(const std::filesystem::path& path, const TriangleDeviceManifestV1& manifest);

}  // namespace velmorrane::triangle
