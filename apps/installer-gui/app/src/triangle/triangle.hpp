// The device triangle as the core keeps it: devices, their identities, the
// in-memory setup with its storage policies, and the manifests built from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/triangle/manifest.hpp"

namespace velmorrane::installer {

// Failure of every triangle operation that finds no identities generated.
inline constexpr std::string_view NO_SETUP_MESSAGE = "No setup generated";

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
  // By peer id; every key is the peer id of one of `identities`.
  std::map<std::string, triangle::DeviceStoragePolicy> node_storage;
};

struct NodeStorageEntry {
  std::string peer_id;
  std::string data_root;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::uint64_t> warn_bytes;
};

// The short record that says which device is this computer.
struct LocalTrianglePeer {
  std::string peer_id;
  std::string name;
  std::string device_type;
};

struct StorageStepContext {
  std::string hostname;
  std::optional<LocalTrianglePeer> detected_peer;
  std::vector<LocalTrianglePeer> candidates;
};

// This computer's manifest together with the setup it was built from.
struct LocalInstallMaterials {
  TriangleSetup setup;
  triangle::TriangleDeviceManifestV1 manifest;
};

// Decoders of the command arguments. Failures name the expected record
// ("struct Device", "struct NodeStorageEntry"). Both records may also be
// given as arrays of their members in order.
Result<Device> device_from_json(const Json& value);
Result<NodeStorageEntry> node_storage_entry_from_json(const Json& value);

Json device_to_json(const Device& device);
Json device_identity_to_json(const DeviceIdentity& identity);
Json local_triangle_peer_to_json(const LocalTrianglePeer& peer);
Json storage_step_context_to_json(const StorageStepContext& context);

// A new setup: a fresh identity for every device, in order, new secrets and no
// storage policies.
TriangleSetup generate_identities(const std::vector<Device>& devices);

// A fresh key pair for one device; the address is trimmed, the rest copied.
DeviceIdentity new_device_identity(const Device& device);

// The machine name from HOSTNAME, else COMPUTERNAME, lower-cased; empty when
// neither is set to valid text. Read from the environment on every call.
std::string local_hostname();

// The identity that stands for this computer: by host name, then by the kind
// "mac", then by "mac" in the name. The first overload uses local_hostname().
std::optional<DeviceIdentity> resolve_local_identity(const std::vector<DeviceIdentity>& identities);
std::optional<DeviceIdentity> resolve_local_identity(const std::vector<DeviceIdentity>& identities,
                                                     std::string_view hostname);

// The first identity whose name says it is the Android phone.
std::optional<DeviceIdentity> android_identity(const std::vector<DeviceIdentity>& identities);

LocalTrianglePeer local_triangle_peer(const DeviceIdentity& identity);

// The storage step's answer for a setup, with this computer found by
// `hostname`.
StorageStepContext storage_step_context(const TriangleSetup& setup, std::string_view hostname);

// Checks and stores the entries in order; the first bad entry stops the walk,
// leaving the entries before it stored.
Status apply_node_storage(TriangleSetup& setup, const std::vector<NodeStorageEntry>& entries);

// One device's manifest; `identity` is one of the setup's identities.
triangle::TriangleDeviceManifestV1 triangle_manifest_for_identity(const TriangleSetup& setup,
                                                                  const DeviceIdentity& identity);

// The setup and this computer's manifest, which needs this computer's storage
// policy; "No setup generated" without a setup.
Result<LocalInstallMaterials> local_install_materials(std::optional<TriangleSetup> setup);

}  // namespace velmorrane::installer
