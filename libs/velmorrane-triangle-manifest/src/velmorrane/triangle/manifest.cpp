/*
 * Turns a device manifest into JSON text and puts it on disk. The to_json overloads nest: the
 * manifest's calls the device's, which calls the storage policy's. Only the write path runs the
 * check; the conversions take the manifest as it stands.
 */
#include "velmorrane/triangle/manifest.hpp"

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::triangle {

Status TriangleDeviceManifestV1::validate_v1_triangle_document() const {
  // The version is tested first, so a document wrong in both reports only the version.
  if (schema_version != TRIANGLE_SCHEMA_VERSION) return fail("schema_version must be 1");
  if (kind != TRIANGLE_DEVICE_KIND) return fail("unsupported kind for triangle manifest v1");
  return {};
}

Json to_json(const DeviceStoragePolicy& policy) {
  Json j = Json::object();
  j["data_root"] = policy.data_root;
  // Presence counts, not value: a limit of 0 is written as 0.
  if (policy.max_bytes) j["max_bytes"] = *policy.max_bytes;
  if (policy.warn_bytes) j["warn_bytes"] = *policy.warn_bytes;
  return j;
}

Json to_json(const DeviceInfo& info) {
  Json j = Json::object();
  if (info.display_name) j["display_name"] = *info.display_name;
  if (info.peer_id) j["peer_id"] = *info.peer_id;
  if (info.storage) j["storage"] = to_json(*info.storage);
  return j;
}

Json to_json(const TriangleDeviceManifestV1& m) {
  Json j = Json::object();
  j["schema_version"] = m.schema_version;
  j["kind"] = m.kind;
  if (m.device) j["device"] = to_json(*m.device);
  j["libp2p_identity_key_b64"] = m.libp2p_identity_key_b64;
  // Unlike device, the lists and strings keep their keys even when empty.
  j["bootstrap_nodes"] = m.bootstrap_nodes;
  j["pinning_targets"] = m.pinning_targets;
  j["swarm_master_secret_hex"] = m.swarm_master_secret_hex;
  j["jwt_secret_hex"] = m.jwt_secret_hex;
  return j;
}

std::string to_pretty_text(const TriangleDeviceManifestV1& manifest) {
  return to_pretty_json(to_json(manifest));
}

Status write_triangle_json(const std::filesystem::path& path, const TriangleDeviceManifestV1& manifest) {
  // Returning here leaves an older file at path untouched.
  if (auto valid = manifest.validate_v1_triangle_document(); !valid) return valid;
  return write_file_atomic(path, to_pretty_text(manifest), FileMode::Private);
}

}  // namespace velmorrane::triangle
