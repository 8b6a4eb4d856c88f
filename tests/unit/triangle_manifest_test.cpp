/*
 * Checks the manifest made for one device of a setup, from its content and JSON text to the
 * private file it is written to. Most tests start from the same fixed setup, change one part of it
 * and compare the result with golden files or tables. The later ones add the choice of the local
 * device, which depends on the host name variables and therefore sets them for the length of the
 * test, and end with the command that returns the manifest as text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app_state.hpp"
#include "commands/command_bodies.hpp"
#include "self_hosted/manifests.hpp"
#include "triangle/triangle.hpp"
#include "triangle_test_support.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::installer {
namespace {

using testing::fixed_setup;
using testing::ScopedEnv;
using testing::TempDir;
using triangle::DeviceStoragePolicy;
using triangle::TriangleDeviceManifestV1;
using triangle::write_triangle_json;

constexpr const char* NOT_CONFIGURED =
    "Storage is not configured for this device. Complete Step 3 on this machine first.";

// A file that cannot be read fails the test by name and yields an empty text, so the caller's
// comparison still runs.
std::string golden(const std::string& name) {
  auto text = read_file(std::filesystem::path(VELMORRANE_SOURCE_DIR) / "tests/golden/triangle" / name);
  EXPECT_TRUE(text) << name;
  return text.value_or("");
}

TEST(TriangleManifest, WrittenFormMatchesGolden) {
  TriangleSetup setup = fixed_setup();
  // The backslash must be escaped in the JSON text, and UINT64_MAX must be written as an exact
  // integer; passing through a double would round it.
  setup.node_storage["peer-b"] = DeviceStoragePolicy{"D:\\Velmorrane data", UINT64_MAX, 800};
  auto manifest = triangle_manifest_for_identity(setup, setup.identities[1]);
  EXPECT_TRUE(manifest.validate_v1_triangle_document());
  EXPECT_EQ(triangle::to_pretty_text(manifest), golden("windows_pc_with_storage.json"));

  // With a single device there is no other one to list, and no storage policy is set either.
  TriangleSetup alone = fixed_setup();
  alone.identities = {alone.identities[2]};
  EXPECT_EQ(triangle::to_pretty_text(triangle_manifest_for_identity(alone, alone.identities[0])),
            golden("phone_alone_without_storage.json"));
}

TEST(TriangleManifest, ListsTheOtherDevicesInSetupOrder) {
  TriangleSetup setup = fixed_setup();
  // The added device has a host name with blanks around it instead of an IP address. It is trimmed
  // and still placed after /ip4/.
  setup.identities.push_back(testing::fixed_identity("Laptop", "peer-d", " laptop.tail ", "linux"));
  struct Case {
    size_t device;
    std::vector<std::string> bootstrap;
    std::vector<std::string> pinning;
  };
  // A device never lists itself, and the others keep their setup order. peer-c is pinned by the
  // others but is in no bootstrap list.
  const Case cases[] = {
      {0,
       {"/ip4/100.64.0.2/tcp/4001/p2p/peer-b", "/ip4/laptop.tail/tcp/4001/p2p/peer-d"},
       {"peer-b", "peer-c", "peer-d"}},
      {1,
       {"/ip4/100.64.0.1/tcp/4001/p2p/peer-a", "/ip4/laptop.tail/tcp/4001/p2p/peer-d"},
       {"peer-a", "peer-c", "peer-d"}},
      {2,
       {"/ip4/100.64.0.1/tcp/4001/p2p/peer-a", "/ip4/100.64.0.2/tcp/4001/p2p/peer-b",
        "/ip4/laptop.tail/tcp/4001/p2p/peer-d"},
       {"peer-a", "peer-b", "peer-d"}},
  };
  for (const auto& c : cases) {
    auto m = triangle_manifest_for_identity(setup, setup.identities[c.device]);
    EXPECT_EQ(m.bootstrap_nodes, c.bootstrap) << c.device;
    EXPECT_EQ(m.pinning_targets, c.pinning) << c.device;
    // Both secrets are copied unchanged from the setup, so the devices of one setup share them.
    EXPECT_EQ(m.swarm_master_secret_hex, setup.swarm_master_secret_hex);
    EXPECT_EQ(m.jwt_secret_hex, setup.jwt_secret_hex);
  }
}

TEST(TriangleManifest, AbsentMembersAreLeftOut) {
  struct Case {
    std::optional<triangle::DeviceInfo> device;
    const char* device_json;  // nullptr: no "device" key at all
  };
  // A missing device drops the key altogether, while a device with no members set is written as an
  // empty object. Within storage, data_root is written even when both limits are absent.
  const Case cases[] = {
      {std::nullopt, nullptr},
      {triangle::DeviceInfo{}, "{}"},
      {triangle::DeviceInfo{"n", std::nullopt, DeviceStoragePolicy{"/d", {}, {}}},
       R"({"display_name":"n","storage":{"data_root":"/d"}})"},
      {triangle::DeviceInfo{std::nullopt, "p", DeviceStoragePolicy{"/d", {}, 7}},
       R"({"peer_id":"p","storage":{"data_root":"/d","warn_bytes":7}})"},
  };
  for (const auto& c : cases) {
    TriangleDeviceManifestV1 m;
    m.device = c.device;
    Json j = triangle::to_json(m);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    std::vector<std::string> expected_keys = {"schema_version",          "kind",
                                              "libp2p_identity_key_b64", "bootstrap_nodes",
                                              "pinning_targets",         "swarm_master_secret_hex",
                                              "jwt_secret_hex"};
    if (c.device_json) {
      // The device belongs third, right after schema_version and kind.
      expected_keys.insert(expected_keys.begin() + 2, "device");
      // Read only when the key is expected, since indexing a missing key would add it to the
      // object.
      EXPECT_EQ(j["device"].dump(), c.device_json);
    }
    EXPECT_EQ(keys, expected_keys);
  }
}

TEST(TriangleManifest, CheckReportsVersionBeforeKind) {
  struct Case {
    std::uint32_t version;
    std::string kind;
    std::optional<std::string> error;
  };
  // The third row has both members wrong and must report the version. The kind is compared
  // exactly: a capital letter or a trailing blank is enough to refuse it.
  const Case cases[] = {
      {1, "velmorrane.personal_triangle.device_v1", {}},
      {2, "velmorrane.personal_triangle.device_v1", "schema_version must be 1"},
      {0, "something else", "schema_version must be 1"},
      {1, "Velmorrane.personal_triangle.device_v1", "unsupported kind for triangle manifest v1"},
      {1, "velmorrane.personal_triangle.device_v1 ", "unsupported kind for triangle manifest v1"},
      {1, "", "unsupported kind for triangle manifest v1"},
  };
  for (const auto& c : cases) {
    // The other members keep their defaults, and the first row still passes, so the check does not
    // ask for a device or a key.
    TriangleDeviceManifestV1 m;
    m.schema_version = c.version;
    m.kind = c.kind;
    auto checked = m.validate_v1_triangle_document();
    if (c.error) {
      ASSERT_FALSE(checked) << c.version << " " << c.kind;
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << c.kind;
    }
  }
}

mode_t mode_of(const std::filesystem::path& p) {
  // Zeroed so that a failed stat gives mode 0 and not a random value.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type and keeps the permission bits, including set-user-id,
  // set-group-id and sticky.
  return st.st_mode & 07777;
}

TEST(WriteTriangleJson, ReplacesAWiderFileWithAPrivateOne) {
  TempDir dir;
  auto path = dir.path() / "setup.json";
  {
    // The inner scope closes the stream, so the old text is on file before it is replaced. Any of
    // it left over would break the text comparison below.
    std::ofstream old(path);
    old << std::string(4096, 'x');
  }
  // Set explicitly, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  TriangleSetup setup = fixed_setup();
  auto manifest = triangle_manifest_for_identity(setup, setup.identities[2]);
  ASSERT_TRUE(write_triangle_json(path, manifest));
  // The replacement must not take over the wider 0644 of the old file.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(read_file(path).value_or(""), triangle::to_pretty_text(manifest));

  auto fresh = dir.path() / "fresh.json";
  ASSERT_TRUE(write_triangle_json(fresh, manifest));
  EXPECT_EQ(mode_of(fresh), 0600u);
  // Nothing but the two files: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(WriteTriangleJson, FailuresWriteNothing) {
  TempDir dir;
  TriangleSetup setup = fixed_setup();
  auto manifest = triangle_manifest_for_identity(setup, setup.identities[0]);

  // The missing parent folder is reported and not created on the way.
  auto missing = write_triangle_json(dir.path() / "absent" / "setup.json", manifest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent"));

  // The document is checked before anything is written, so a wrong kind leaves no file.
  manifest.kind = "other";
  auto invalid = write_triangle_json(dir.path() / "setup.json", manifest);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "unsupported kind for triangle manifest v1");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "setup.json"));
}

TEST(LocalInstallMaterials, NeedThisComputersOwnPolicy) {
  // With both variables unset the host name is empty, so the local device is found by its kind or
  // name and not by the computer running the test.
  ScopedEnv computer("COMPUTERNAME", std::nullopt);
  ScopedEnv host("HOSTNAME", std::nullopt);
  struct Case {
    const char* why;
    std::vector<size_t> devices;  // indices into fixed_setup()
    std::vector<std::string> policies_for;
    std::optional<std::string> error;
  };
  // The first row has a policy for both of its devices and still fails, so the identity is looked
  // up before the storage. The third shows that another device's policy does not count.
  const Case cases[] = {
      {"no device is this computer", {1, 2}, {"peer-b", "peer-c"}, "Could not determine local identity"},
      {"empty setup", {}, {}, "Could not determine local identity"},
      {"only another device has a policy", {0, 1, 2}, {"peer-b"}, NOT_CONFIGURED},
      {"this computer has a policy", {0, 1, 2}, {"peer-a"}, {}},
  };
  for (const auto& c : cases) {
    TriangleSetup full = fixed_setup();
    TriangleSetup setup = full;
    // The full copy stays untouched, so the row's indices keep their meaning while this list is
    // rebuilt.
    setup.identities.clear();
    for (size_t i : c.devices) setup.identities.push_back(full.identities[i]);
    for (const auto& peer : c.policies_for) setup.node_storage[peer] = DeviceStoragePolicy{"/data", {}, {}};
    auto materials = local_install_materials(setup);
    if (c.error) {
      ASSERT_FALSE(materials) << c.why;
      EXPECT_EQ(materials.error(), *c.error) << c.why;
    } else {
      ASSERT_TRUE(materials) << c.why << ": " << materials.error();
      // The successful row lists the devices in their fixed order, so the local one is at index 0.
      // The materials carry the whole setup as well as its manifest.
      EXPECT_EQ(materials->manifest, triangle_manifest_for_identity(setup, setup.identities[0]));
      EXPECT_EQ(materials->manifest.device->storage->data_root, "/data");
      EXPECT_EQ(materials->setup.identities.size(), 3u);
    }
  }
  // Having no setup at all is a different error from a setup without devices.
  auto none = local_install_materials(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No setup generated");
}

TEST(GetTriangleManifest, RepliesWithThePrettyText) {
  ScopedEnv computer("COMPUTERNAME", std::nullopt);
  // This host name selects identities[1], which is peer-b, the device given a policy below.
  ScopedEnv host("HOSTNAME", "windows-pc");
  AppState state;
  TriangleSetup setup = fixed_setup();
  state.triangle.set(setup);
  // The device is found but has no policy yet, so the command fails with the storage message and
  // not with the identity one.
  auto before = commands::get_triangle_manifest(state);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), NOT_CONFIGURED);

  setup.node_storage["peer-b"] = DeviceStoragePolicy{"/srv", {}, {}};
  state.triangle.set(setup);
  auto text = commands::get_triangle_manifest(state);
  ASSERT_TRUE(text) << text.error();
  // The reply is a JSON string with the formatted text, not the manifest as an object, so the
  // layout reaches the caller unchanged.
  ASSERT_TRUE(text->is_string());
  EXPECT_EQ(text->get<std::string>(),
            triangle::to_pretty_text(triangle_manifest_for_identity(setup, setup.identities[1])));
}

}  // namespace
}  // namespace velmorrane::installer
