#include <gtest/gtest.h>

#include "app_state.hpp"
#include "commands/command_bodies.hpp"
#include "triangle/triangle.hpp"
#include "triangle_test_support.hpp"

namespace velmorrane::installer {
namespace {

using testing::fixed_setup;
using testing::ScopedEnv;
using triangle::DeviceStoragePolicy;

constexpr std::optional<std::uint64_t> none = std::nullopt;

TEST(NodeStorage, ChecksEachEntry) {
  struct Case {
    NodeStorageEntry entry;
    std::optional<std::string> error;
    std::optional<DeviceStoragePolicy> stored;
  };
  const Case cases[] = {
      {{"peer-a", " /Volumes/Data \n", 100, 80}, {}, DeviceStoragePolicy{"/Volumes/Data", 100, 80}},
      {{"peer-a", "/d", 10, 10}, {}, DeviceStoragePolicy{"/d", 10, 10}},
      {{"peer-a", "/d", none, 11}, {}, DeviceStoragePolicy{"/d", none, 11}},
      {{"peer-a", "/d", 5, 0}, {}, DeviceStoragePolicy{"/d", 5, 0}},
      {{"peer-a", "/d", none, none}, {}, DeviceStoragePolicy{"/d", none, none}},
      {{"peer-a ", "/d", none, none}, "Unknown peer_id peer-a ", {}},
      {{"PEER-A", "/d", none, none}, "Unknown peer_id PEER-A", {}},
      {{"peer-a", " \t ", none, none}, "data_root must not be empty", {}},
      {{"peer-a", "", 0, none}, "data_root must not be empty", {}},
      {{"peer-a", "/d", 0, none}, "max_bytes must be positive when set", {}},
      {{"peer-a", "/d", 0, 1}, "max_bytes must be positive when set", {}},
      {{"peer-a", "/d", 10, 11}, "warn_bytes cannot exceed max_bytes", {}},
      {{"peer-a", "/d", 1, UINT64_MAX}, "warn_bytes cannot exceed max_bytes", {}},
  };
  for (const auto& c : cases) {
    TriangleSetup setup = fixed_setup();
    auto result = apply_node_storage(setup, {c.entry});
    const std::string label = c.entry.peer_id + "|" + c.entry.data_root;
    if (c.error) {
      ASSERT_FALSE(result) << label;
      EXPECT_EQ(result.error(), *c.error) << label;
      EXPECT_TRUE(setup.node_storage.empty()) << label;
    } else {
      ASSERT_TRUE(result) << label << ": " << result.error();
      ASSERT_EQ(setup.node_storage.count("peer-a"), 1u) << label;
      EXPECT_EQ(setup.node_storage.at("peer-a"), *c.stored) << label;
    }
  }
}

TEST(NodeStorage, StopsAtTheFirstBadEntryKeepingTheOnesBefore) {
  TriangleSetup setup = fixed_setup();
  auto result = apply_node_storage(
      setup, {{"peer-a", "/a", none, none}, {"peer-x", "/x", none, none}, {"peer-c", "/c", none, none}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Unknown peer_id peer-x");
  EXPECT_EQ(setup.node_storage.size(), 1u);
  EXPECT_TRUE(setup.node_storage.contains("peer-a"));

  // Two entries for one device: the later one wins.
  ASSERT_TRUE(apply_node_storage(setup, {{"peer-b", "/first", 5, none}, {"peer-b", "/second", none, none}}));
  EXPECT_EQ(setup.node_storage.at("peer-b"), (DeviceStoragePolicy{"/second", none, none}));
}

TEST(StorageCommands, NeedAGeneratedSetup) {
  AppState state;
  auto context = commands::get_storage_step_context(state);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), "No setup generated");
  auto stored = commands::set_triangle_node_storage(state, {});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "No setup generated");
  EXPECT_FALSE(state.triangle.get());
}

TEST(StorageCommands, ContextNamesThisComputerAndAllCandidates) {
  ScopedEnv host("HOSTNAME", "Office-PC");
  ScopedEnv computer("COMPUTERNAME", std::nullopt);
  AppState state;
  TriangleSetup setup = fixed_setup();
  setup.identities[1].name = "Office PC";
  state.triangle.set(setup);

  auto context = commands::get_storage_step_context(state);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->dump(),
            R"({"hostname":"office-pc",)"
            R"("detected_peer":{"peer_id":"peer-b","name":"Office PC","device_type":"windows"},)"
            R"("candidates":[{"peer_id":"peer-a","name":"Mac","device_type":"mac"},)"
            R"({"peer_id":"peer-b","name":"Office PC","device_type":"windows"},)"
            R"({"peer_id":"peer-c","name":"Motorola Razr","device_type":"android"}]})");

  auto reply = commands::set_triangle_node_storage(state, {{"peer-b", " /srv ", none, none}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(state.triangle.get()->node_storage.at("peer-b").data_root, "/srv");

  state.triangle.set(TriangleSetup{});
  context = commands::get_storage_step_context(state);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->dump(), R"({"hostname":"office-pc","detected_peer":null,"candidates":[]})");
}

struct DecodeCase {
  const char* json;
  std::optional<std::string> error;  // nullopt: decodes
};

template <class T, size_t N>
void expect_decoding(const DecodeCase (&cases)[N], Result<T> (*decode)(const Json&)) {
  for (const auto& c : cases) {
    auto decoded = decode(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(decoded) << c.json;
      EXPECT_EQ(decoded.error(), *c.error) << c.json;
    } else {
      EXPECT_TRUE(decoded) << c.json << ": " << decoded.error();
    }
  }
}

TEST(NodeStorageEntryDecoding, FormsAndFaults) {
  const DecodeCase cases[] = {
      {R"({"peer_id":"p","data_root":"/d","extra":1})", {}},
      {R"({"peer_id":"p","data_root":"/d","max_bytes":null,"warn_bytes":18446744073709551615})", {}},
      {R"(["p","/d",null,null])", {}},
      {R"(["p","/d",10,5])", {}},
      {R"({})", "missing field `peer_id`"},
      {R"({"data_root":"/d"})", "missing field `peer_id`"},
      {R"({"peer_id":"p"})", "missing field `data_root`"},
      {R"({"peer_id":1,"data_root":"/d"})", "invalid type: an integer, expected a string for `peer_id`"},
      {R"({"peer_id":"p","data_root":"/d","max_bytes":-1})",
       "invalid value: `max_bytes` must be an integer from 0 to 18446744073709551615"},
      {R"({"peer_id":"p","data_root":"/d","warn_bytes":1.5})",
       "invalid type: a floating point number, expected an unsigned integer for `warn_bytes`"},
      {R"({"peer_id":"p","data_root":"/d","max_bytes":"10"})",
       "invalid type: a string, expected an unsigned integer for `max_bytes`"},
      {R"(["p","/d",null])", "invalid length 3, expected struct NodeStorageEntry with 4 elements"},
      {R"("p")", "invalid type: a string, expected struct NodeStorageEntry"},
  };
  expect_decoding(cases, &node_storage_entry_from_json);
  auto seq = node_storage_entry_from_json(Json::parse(R"(["p","/d",10,5])"));
  ASSERT_TRUE(seq);
  EXPECT_EQ(seq->max_bytes, 10u);
  EXPECT_EQ(seq->warn_bytes, 5u);
}

TEST(DeviceDecoding, FormsAndFaults) {
  const DecodeCase cases[] = {
      {R"({"name":"","ip":" ","type":"mac","other":true})", {}},
      {R"(["Mac","10.0.0.1","mac"])", {}},
      {R"({"ip":"1","type":"mac"})", "missing field `name`"},
      {R"({"name":"Mac","ip":null,"type":"mac"})", "invalid type: null, expected a string for `ip`"},
      {R"(["Mac","10.0.0.1"])", "invalid length 2, expected struct Device with 3 elements"},
      {R"(["Mac","10.0.0.1",3])", "invalid type: an integer, expected a string for `type`"},
  };
  expect_decoding(cases, &device_from_json);
  auto seq = device_from_json(Json::parse(R"(["Mac","10.0.0.1","mac"])"));
  ASSERT_TRUE(seq);
  EXPECT_EQ(device_to_json(*seq).dump(), R"({"name":"Mac","ip":"10.0.0.1","type":"mac"})");
}

}  // namespace
}  // namespace velmorrane::installer
