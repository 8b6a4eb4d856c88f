/*
 * Creates the identities and shared secrets of a group of devices and derives from them what a
 * device needs for its installation. generate_identities() starts a TriangleSetup,
 * apply_node_storage() adds storage policies to it, and triangle_manifest_for_identity() writes
 * one device's view of the whole. local_install_materials() comes last: it works out which
 * identity is this computer and refuses until that one has a policy. The caller holds the setup
 * between these calls, and the peer id ties identities, policies and manifests together.
 */
#include "triangle/triangle.hpp"

#include <algorithm>

#include "support/unicode_text.hpp"
#include "triangle/identity.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer {
namespace {

constexpr std::uint64_t MAX_U64 = UINT64_MAX;
// Every device of the triangle listens for its peers on this port.
constexpr std::string_view BOOTSTRAP_PORT = "4001";

std::string replace_all(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The sequence form of a record: an array with exactly one element per
// member, in member order, read as the object with those keys.
Result<Json> sequence_as_object(const Json& value, std::string_view what,
                                std::initializer_list<const char*> keys) {
  // Every member needs an element, the optional ones too. Two elements for a Device give "invalid
  // length 2, expected struct Device with 3 elements".
  if (value.size() != keys.size())
    return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(what) +
                " with " + std::to_string(keys.size()) + " elements");
  Json obj = Json::object();
  size_t i = 0;
  for (const char* key : keys) obj[key] = value[i++];
  return obj;
}

std::optional<std::string> env_text(const char* name) {
  auto value = env_var(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

Result<Device> device_from_json(const Json& value) {
  if (value.is_array()) {
    auto obj = sequence_as_object(value, "struct Device", {"name", "ip", "type"});
    if (!obj) return obj.take_error();
    // The keyed object goes through the same function once more, so both forms meet the same
    // checks.
    return device_from_json(*obj);
  }
  JsonObjectReader r(value, "struct Device");
  if (auto c = r.check(); !c) return c.take_error();
  auto name = r.string("name");
  if (!name) return name.take_error();
  auto ip = r.string("ip");
  if (!ip) return ip.take_error();
  auto type = r.string("type");
  if (!type) return type.take_error();
  return Device{*name, *ip, *type};
}

Result<NodeStorageEntry> node_storage_entry_from_json(const Json& value) {
  if (value.is_array()) {
    auto obj = sequence_as_object(value, "struct NodeStorageEntry",
                                  {"peer_id", "data_root", "max_bytes", "warn_bytes"});
    if (!obj) return obj.take_error();
    return node_storage_entry_from_json(*obj);
  }
  JsonObjectReader r(value, "struct NodeStorageEntry");
  if (auto c = r.check(); !c) return c.take_error();
  auto peer_id = r.string("peer_id");
  if (!peer_id) return peer_id.take_error();
  auto data_root = r.string("data_root");
  if (!data_root) return data_root.take_error();
  // Trimming the path and refusing one that is then empty are left to apply_node_storage().
  if (auto usable = check_path_text(*data_root); !usable) return fail(usable.error() + " for `data_root`");
  auto max_bytes = r.optional_unsigned_integer("max_bytes", MAX_U64);
  if (!max_bytes) return max_bytes.take_error();
  auto warn_bytes = r.optional_unsigned_integer("warn_bytes", MAX_U64);
  if (!warn_bytes) return warn_bytes.take_error();
  return NodeStorageEntry{*peer_id, *data_root, *max_bytes, *warn_bytes};
}

Json device_to_json(const Device& d) {
  Json j = Json::object();
  j["name"] = d.name;
  j["ip"] = d.ip;
  j["type"] = d.type;
  return j;
}

Json device_identity_to_json(const DeviceIdentity& d) {
  Json j = Json::object();
  j["name"] = d.name;
  j["peer_id"] = d.peer_id;
  j["base64_key"] = d.base64_key;
  j["ip"] = d.ip;
  j["device_type"] = d.device_type;
  return j;
}

Json local_triangle_peer_to_json(const LocalTrianglePeer& p) {
  Json j = Json::object();
  j["peer_id"] = p.peer_id;
  j["name"] = p.name;
  j["device_type"] = p.device_type;
  return j;
}

Json storage_step_context_to_json(const StorageStepContext& c) {
  Json j = Json::object();
  j["hostname"] = c.hostname;
  // The key is always written; null says that no identity matched this computer.
  j["detected_peer"] = c.detected_peer ? local_triangle_peer_to_json(*c.detected_peer) : Json(nullptr);
  Json candidates = Json::array();
  for (const auto& p : c.candidates) candidates.push_back(local_triangle_peer_to_json(p));
  j["candidates"] = std::move(candidates);
  return j;
}

// Peer id and private key text come from one key pair and must stay together. Calling this again
// for the same device gives a different peer id, so a policy stored under the old one no longer
// applies.
DeviceIdentity new_device_identity(const Device& device) {
  auto pair = identity::generate_keypair();
  DeviceIdentity id{device.name, identity::peer_id_text(pair.public_key), identity::private_key_base64(pair),
                    trim(device.ip), device.type};
  std::fill(pair.seed.begin(), pair.seed.end(), 0);
  return id;
}

TriangleSetup generate_identities(const std::vector<Device>& devices) {
  TriangleSetup setup;
  for (const auto& device : devices) setup.identities.push_back(new_device_identity(device));
  // Drawn once per setup, not per device, because every manifest built from it carries the same
  // two values.
  setup.swarm_master_secret_hex = identity::random_secret_hex();
  setup.jwt_secret_hex = identity::random_secret_hex();
  return setup;
}

std::string local_hostname() {
  auto name = env_text("HOSTNAME");
  if (!name) name = env_text("COMPUTERNAME");
  return name ? unicode_lowercase(*name) : std::string();
}

std::optional<DeviceIdentity> resolve_local_identity(const std::vector<DeviceIdentity>& identities) {
  return resolve_local_identity(identities, local_hostname());
}

// The passes run in a fixed order, and within a pass the first identity in the list wins, not the
// closest match. `hostname` must already be lower-cased, because only the device names are lowered
// here.
std::optional<DeviceIdentity> resolve_local_identity(const std::vector<DeviceIdentity>& identities,
                                                     std::string_view hostname) {
  // An empty text is found in every string, so without this test an unknown host name would match
  // the first identity.
  if (!hostname.empty()) {
    const std::string host_hyphens = replace_all(std::string(hostname), '_', '-');
    for (const auto& id : identities) {
      const std::string name = unicode_lowercase(id.name);
      const std::string name_hyphens = replace_all(name, ' ', '-');
      // For a device "My Mac", host "my-mac.local" contains the hyphenated name "my-mac", and host
      // "my_mac" equals it once its underscore becomes a hyphen. The first test catches a host
      // name that is part of the plain name.
      if (contains(name, hostname) || contains(hostname, name_hyphens) ||
          contains(name_hyphens, host_hyphens))
        return id;
    }
  }
  for (const auto& id : identities)
    if (ascii_equals_ignoring_case(id.device_type, "mac")) return id;
  for (const auto& id : identities)
    if (contains(unicode_lowercase(id.name), "mac")) return id;
  return std::nullopt;
}

std::optional<DeviceIdentity> android_identity(const std::vector<DeviceIdentity>& identities) {
  // Goes by the name alone; `device_type` is not looked at.
  for (const auto& id : identities) {
    const std::string name = unicode_lowercase(id.name);
    if (contains(name, "android") || contains(name, "razr") || contains(name, "motorola")) return id;
  }
  return std::nullopt;
}

LocalTrianglePeer local_triangle_peer(const DeviceIdentity& id) {
  return LocalTrianglePeer{id.peer_id, id.name, id.device_type};
}

StorageStepContext storage_step_context(const TriangleSetup& setup, std::string_view hostname) {
  StorageStepContext context;
  context.hostname = std::string(hostname);
  if (auto local = resolve_local_identity(setup.identities, hostname))
    context.detected_peer = local_triangle_peer(*local);
  // Every identity is a candidate, the detected one included.
  for (const auto& id : setup.identities) context.candidates.push_back(local_triangle_peer(id));
  return context;
}

Status apply_node_storage(TriangleSetup& setup, const std::vector<NodeStorageEntry>& entries) {
  for (const auto& entry : entries) {
    // Refusing unknown ids keeps the rule that every key of `node_storage` belongs to an identity.
    bool known = std::any_of(setup.identities.begin(), setup.identities.end(),
                             [&](const DeviceIdentity& id) { return id.peer_id == entry.peer_id; });
    if (!known) return fail("Unknown peer_id " + entry.peer_id);
    std::string data_root = trim(entry.data_root);
    if (data_root.empty()) return fail("data_root must not be empty");
    if (entry.max_bytes && *entry.max_bytes == 0) return fail("max_bytes must be positive when set");
    // Compared only when both are set. With max_bytes 1000, a warn_bytes of 1000 passes and 1001
    // fails.
    if (entry.max_bytes && entry.warn_bytes && *entry.warn_bytes > *entry.max_bytes)
      return fail("warn_bytes cannot exceed max_bytes");
    // Replaces the whole earlier policy: an entry without limits clears the limits stored before
    // for that peer.
    setup.node_storage[entry.peer_id] =
        triangle::DeviceStoragePolicy{std::move(data_root), entry.max_bytes, entry.warn_bytes};
  }
  return {};
}

triangle::TriangleDeviceManifestV1 triangle_manifest_for_identity(const TriangleSetup& setup,
                                                                  const DeviceIdentity& identity) {
  triangle::TriangleDeviceManifestV1 m;
  // The device itself is skipped by peer id. In a setup of three, the manifest gets two pinning
  // targets and at most two bootstrap nodes, as a peer without an address is still pinned but gets
  // no bootstrap line.
  for (const auto& other : setup.identities) {
    if (other.peer_id == identity.peer_id) continue;
    // Any non-empty address goes in as it is; the device resolves it.
    std::string ip = trim(other.ip);
    if (!ip.empty())
      m.bootstrap_nodes.push_back("/ip4/" + ip + "/tcp/" + std::string(BOOTSTRAP_PORT) + "/p2p/" +
                                  other.peer_id);
    m.pinning_targets.push_back(other.peer_id);
  }
  triangle::DeviceInfo device;
  device.display_name = identity.name;
  device.peer_id = identity.peer_id;
  // Without a policy `storage` keeps its default; local_install_materials() is the one that
  // insists on a policy.
  if (auto it = setup.node_storage.find(identity.peer_id); it != setup.node_storage.end())
    device.storage = it->second;
  m.device = std::move(device);
  m.libp2p_identity_key_b64 = identity.base64_key;
  m.swarm_master_secret_hex = setup.swarm_master_secret_hex;
  m.jwt_secret_hex = setup.jwt_secret_hex;
  return m;
}

Result<LocalInstallMaterials> local_install_materials(std::optional<TriangleSetup> setup) {
  if (!setup) return fail(std::string(NO_SETUP_MESSAGE));
  auto local = resolve_local_identity(setup->identities);
  if (!local) return fail("Could not determine local identity");
  if (!setup->node_storage.contains(local->peer_id))
    return fail("Storage is not configured for this device. Complete Step 3 on this machine first.");
  // Has to come before the setup is moved into the result, as the manifest is read out of it.
  auto manifest = triangle_manifest_for_identity(*setup, *local);
  return LocalInstallMaterials{std::move(*setup), std::move(manifest)};
}

}  // namespace velmorrane::installer
