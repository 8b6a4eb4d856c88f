// The device triangle as the core keeps it: devices, their identities and the
// in-memory setup.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/triangle/manifest.hpp"

namespace velmorrane::installer {

struct Device {
  std::string name;
  std::string ip;
  std::string type;
};

struct DeviceIdentity {
  std::string name;
  std::string peer_id;
  std::string base64_key;
  std::string ip;
  std::string device_type;
};

struct TriangleSetup {
  std::vector<DeviceIdentity> identities;
  std::string swarm_master_secret_hex;
  std::string jwt_secret_hex;
  std::map<std::string, triangle::DeviceStoragePolicy> node_storage;
};

struct NodeStorageEntry {
  std::string peer_id;
  std::string data_root;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::uint64_t> warn_bytes;
};

// Decoders of the command arguments. Failures name the expected record
// ("struct Device", "struct NodeStorageEntry").
Result<Device> device_from_json(const Json& value);
Result<NodeStorageEntry> node_storage_entry_from_json(const Json& value);

Json device_to_json(const Device& device);
Json device_identity_to_json(const DeviceIdentity& identity);

}  // namespace velmorrane::installer
