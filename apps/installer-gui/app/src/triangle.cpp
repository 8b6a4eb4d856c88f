/*
 * Converts device and storage records from JSON and device records to JSON. The decoders run the
 * reader's check before taking fields one at a time, and return the first error, so a caller gets
 * a complete record or one failure.
 */
#include "triangle.hpp"

namespace velmorrane::installer {

Result<Device> device_from_json(const Json& value) {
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
  // The full range of the field type, so the reader's upper bound turns away no value the record
  // can hold.
  constexpr std::uint64_t MAX = UINT64_MAX;
  if (value.is_array()) {
    // The sequence form: peer id, data root, maximum, warning level.
    if (value.size() != 4)
      return fail("invalid length " + std::to_string(value.size()) +
                  ", expected struct NodeStorageEntry with 4 elements");
    // Positions are given their field names and decoded again as an object, so both forms pass the
    // same checks. The second call sees an object, so it goes no deeper.
    Json obj = Json::object();
    obj["peer_id"] = value[0];
    obj["data_root"] = value[1];
    obj["max_bytes"] = value[2];
    obj["warn_bytes"] = value[3];
    return node_storage_entry_from_json(obj);
  }
  JsonObjectReader r(value, "struct NodeStorageEntry");
  if (auto c = r.check(); !c) return c.take_error();
  auto peer_id = r.string("peer_id");
  if (!peer_id) return peer_id.take_error();
  auto data_root = r.string("data_root");
  if (!data_root) return data_root.take_error();
  auto max_bytes = r.optional_unsigned_integer("max_bytes", MAX);
  if (!max_bytes) return max_bytes.take_error();
  auto warn_bytes = r.optional_unsigned_integer("warn_bytes", MAX);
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

// The type is written under "device_type" here but under "type" for a Device, so device_from_json
// does not find it in this form.
Json device_identity_to_json(const DeviceIdentity& d) {
  Json j = Json::object();
  j["name"] = d.name;
  j["peer_id"] = d.peer_id;
  j["base64_key"] = d.base64_key;
  j["ip"] = d.ip;
  j["device_type"] = d.device_type;
  return j;
}

}  // namespace velmorrane::installer
