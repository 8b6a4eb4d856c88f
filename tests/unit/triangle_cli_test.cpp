// The triangle commands end to end through the headless installer.
#include <gtest/gtest.h>

#include "cli_session.hpp"
#include "triangle_test_support.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer {
namespace {

using testing::TempDir;

// Each call gets a new scratch home, so no setup carries over from one test to the next, while the
// requests within a call share one session. HOSTNAME is given so that the detected device does not
// depend on the computer running the test: lower-cased it reads studio-mac, which contains the
// name of the device "Mac".
std::vector<Json> converse(const std::vector<std::string>& requests) {
  TempDir home;
  return velmorrane::testing::converse(
      {home.path(), std::nullopt, {{"HOSTNAME", "Studio-Mac"}, {"COMPUTERNAME", std::nullopt}}}, requests);
}

// Keeps the order in which the object yields its keys, so comparing the result with a list checks
// the order of the members as well as their names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

TEST(TriangleCommandsEndToEnd, IdentitiesStorageAndManifest) {
  // The replies line up with the requests by index, and later requests build on the state left by
  // earlier ones. The text {peer:1} stands for the peer id of the second generated identity, which
  // is not known until the session runs.
  auto replies = converse({
      R"({"cmd":"get_triangle_manifest"})",
      R"({"cmd":"generate_identities","args":{"devices":[)"
      R"({"name":"Windows PC","ip":"100.64.0.2","type":"windows"},)"
      R"({"name":"Mac","ip":" 100.64.0.1 ","type":"mac"},["Motorola Razr","","android"]]}})",
      R"({"cmd":"get_storage_step_context"})",
      R"({"cmd":"get_triangle_manifest"})",
      R"({"cmd":"set_triangle_node_storage","args":{"entries":[{"peer_id":"{peer:1}x","data_root":"/d"}]}})",
      R"({"cmd":"set_triangle_node_storage","args":{"entries":[)"
      R"({"peer_id":"{peer:1}","data_root":" /Volumes/Data ","max_bytes":1000,"warn_bytes":900}]}})",
      R"({"cmd":"get_triangle_manifest"})",
  });
  ASSERT_EQ(replies.size(), 7u);

  // Asked for before any identities exist, the manifest is refused.
  EXPECT_EQ(replies[0].dump(), R"({"err":"No setup generated"})");

  const Json& identities = replies[1]["ok"];
  ASSERT_EQ(identities.size(), 3u) << replies[1].dump();
  // The lengths follow from the encodings: a 68-byte private key message takes 23 base64 groups of
  // three bytes, the last one padded, and 23 * 4 = 92 characters.
  for (const auto& id : identities) {
    EXPECT_EQ(keys_of(id), (std::vector<std::string>{"name", "peer_id", "base64_key", "ip", "device_type"}));
    const std::string peer = id["peer_id"];
    EXPECT_EQ(peer.size(), 52u);
    EXPECT_TRUE(starts_with(peer, "12D3KooW")) << peer;
    EXPECT_EQ(id["base64_key"].get<std::string>().size(), 92u);
  }
  // The address was sent with a blank on both sides and comes back trimmed.
  EXPECT_EQ(identities[1]["ip"], "100.64.0.1");
  // The third device was sent as an array, so its members are read by position: name, ip, type.
  EXPECT_EQ(identities[2]["name"], "Motorola Razr");
  const std::string mac_peer = identities[1]["peer_id"];

  const Json& context = replies[2]["ok"];
  EXPECT_EQ(context["hostname"], "studio-mac");
  EXPECT_EQ(context["detected_peer"]["peer_id"], mac_peer);
  EXPECT_EQ(context["candidates"].size(), 3u);

  // The device is recognized by now, but it has no storage policy yet, which is a different error
  // from having no setup.
  EXPECT_EQ(replies[3]["err"],
            "Storage is not configured for this device. Complete Step 3 on this machine first.");
  // Only the trailing x is wrong here, so peer ids must match in full and not just by prefix.
  EXPECT_EQ(replies[4]["err"], "Unknown peer_id " + mac_peer + "x");
  // Success without a value is an "ok" of null. The key is checked first because indexing a
  // missing key would insert a null and look the same.
  EXPECT_TRUE(replies[5].contains("ok") && replies[5]["ok"].is_null()) << replies[5].dump();

  // The manifest arrives as a JSON string that holds JSON text, so it has to be parsed a second
  // time.
  ASSERT_TRUE(replies[6]["ok"].is_string()) << replies[6].dump();
  const std::string text = replies[6]["ok"];
  auto manifest = parse_json(text);
  ASSERT_TRUE(manifest) << text;
  EXPECT_EQ(keys_of(*manifest),
            (std::vector<std::string>{"schema_version", "kind", "device", "libp2p_identity_key_b64",
                                      "bootstrap_nodes", "pinning_targets", "swarm_master_secret_hex",
                                      "jwt_secret_hex"}));
  EXPECT_EQ(keys_of((*manifest)["device"]), (std::vector<std::string>{"display_name", "peer_id", "storage"}));
  EXPECT_EQ((*manifest)["device"]["storage"].dump(),
            R"({"data_root":"/Volumes/Data","max_bytes":1000,"warn_bytes":900})");
  EXPECT_EQ((*manifest)["libp2p_identity_key_b64"], identities[1]["base64_key"]);
  // The phone has an empty ip and is left out of the bootstrap list, while the pinning targets
  // below still include it. The local device is in neither list.
  EXPECT_EQ(
      (*manifest)["bootstrap_nodes"].dump(),
      Json::array({"/ip4/100.64.0.2/tcp/4001/p2p/" + identities[0]["peer_id"].get<std::string>()}).dump());
  EXPECT_EQ((*manifest)["pinning_targets"].dump(),
            Json::array({identities[0]["peer_id"], identities[2]["peer_id"]}).dump());
  // Writing the parsed manifest again must give the same text, which pins both the layout and the
  // member order.
  EXPECT_EQ(to_pretty_json(*manifest), text);
}

TEST(TriangleCommandsEndToEnd, MalformedArgumentsFailTheWholeCall) {
  auto replies = converse({
      R"({"cmd":"generate_identities","args":{"devices":[{"name":"A","ip":"","type":"mac","name":"B"}]}})",
      R"({"cmd":"generate_identities","args":{"devices":[{"name":"A","type":"mac"}]}})",
      R"({"cmd":"get_storage_step_context"})",
      R"({"cmd":"generate_identities","args":{"devices":[]}})",
      R"({"cmd":"set_triangle_node_storage","args":{"entries":[{"data_root":"/d"}]}})",
      R"({"cmd":"set_triangle_node_storage","args":{"entries":[{"peer_id":"p","data_root":"/d","max_bytes":1.5}]}})",
      R"({"cmd":"set_triangle_node_storage","args":{"entries":[]}})",
      R"({"cmd":"get_storage_step_context"})",
      R"({"cmd":"get_triangle_manifest"})",
  });
  ASSERT_EQ(replies.size(), 9u);
  EXPECT_NE(replies[0]["err"].get<std::string>().find("duplicate field `name`"), std::string::npos)
      << replies[0].dump();
  EXPECT_EQ(replies[1]["err"],
            "invalid args `devices` for command `generate_identities`: missing field `ip`");
  // Neither failed call before this one left a partial setup behind.
  EXPECT_EQ(replies[2]["err"], "No setup generated");
  // An empty device list is valid and creates a setup, so the last two replies differ from "No
  // setup generated".
  EXPECT_EQ(replies[3]["ok"], Json::array());
  EXPECT_EQ(replies[4]["err"],
            "invalid args `entries` for command `set_triangle_node_storage`: missing field `peer_id`");
  // A fraction such as 1.5 is refused as a byte count, not rounded.
  EXPECT_NE(replies[5]["err"].get<std::string>().find("`max_bytes`"), std::string::npos) << replies[5].dump();
  EXPECT_TRUE(replies[6]["ok"].is_null()) << replies[6].dump();
  EXPECT_EQ(replies[7]["ok"].dump(), R"({"hostname":"studio-mac","detected_peer":null,"candidates":[]})");
  EXPECT_EQ(replies[8]["err"], "Could not determine local identity");
}

}  // namespace
}  // namespace velmorrane::installer
