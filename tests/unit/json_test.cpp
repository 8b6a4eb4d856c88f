#include "velmorrane/base/json.hpp"

#include <gtest/gtest.h>

namespace velmorrane {
namespace {

TEST(ParseJson, DuplicateKeyIsRejectedWithThePositionOfTheSecondOccurrence) {
  struct Row {
    std::string text;
    std::string message;
  };
  const std::vector<Row> rows = {
      {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 8"},
      // The same text earlier as a value, or as a key of another object, is
      // not the duplicate.
      {"{\"k\":\"a\",\n \"o\":{\"a\":1,\n  \"a\":2}}", "duplicate field `a` at line 3 column 3"},
      {R"([{"x":1},{"x":2},{"y":1,"x":{"x":0},"x":3}])", "duplicate field `x` at line 1 column 37"},
      {R"({"q\"":1, "q\"" : 2})", "duplicate field `q\"` at line 1 column 11"},
  };
  for (const auto& r : rows) {
    auto parsed = parse_json(r.text);
    ASSERT_FALSE(parsed) << r.text;
    EXPECT_EQ(parsed.error(), r.message) << r.text;
  }
}

TEST(ParseJson, SameKeyInSiblingObjectsAndLastWinsModeAreAccepted) {
  auto siblings = parse_json(R"([{"x":1},{"x":2}])");
  ASSERT_TRUE(siblings) << siblings.error();
  auto last_wins = parse_json(R"({"a":1,"a":2})", DuplicateKeys::LastWins);
  ASSERT_TRUE(last_wins) << last_wins.error();
  EXPECT_EQ((*last_wins)["a"], 2);
}

TEST(ParseJson, SyntaxErrorsGivePositionButNeverTheDocumentsText) {
  for (std::string text : {R"({"password": "hunter2-secret" oops})", "{\"password\":\n\"hunter2-secret\",}",
                           R"({"password": "hunter2-secret)", "hunter2-secret"}) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().find("hunter2"), std::string::npos) << parsed.error();
    EXPECT_EQ(parsed.error().find("password"), std::string::npos) << parsed.error();
    EXPECT_NE(parsed.error().find(" at line "), std::string::npos) << parsed.error();
  }
}

TEST(JsonForms, PrettyKeepsInsertionOrderAndHasNoTrailingNewline) {
  Json j = Json::object();
  j["zeta"] = 1;
  j["alpha"] = Json::array({"é"});
  EXPECT_EQ(to_pretty_json(j), "{\n  \"zeta\": 1,\n  \"alpha\": [\n    \"é\"\n  ]\n}");
  EXPECT_EQ(to_compact_json(j), "{\"zeta\":1,\"alpha\":[\"é\"]}");
}

TEST(JsonObjectReader, MissingWrongTypeAndRangeFaultsNameTheField) {
  auto doc = parse_json(R"({"s":"x","n":70000,"neg":-1,"b":"no","o":null})");
  ASSERT_TRUE(doc);
  JsonObjectReader r(*doc, "struct Thing");
  EXPECT_EQ(r.string("missing").error(), "missing field `missing`");
  EXPECT_EQ(r.boolean("b").error(), "invalid type: a string, expected a boolean for `b`");
  EXPECT_EQ(r.u16("n").error(), "invalid value: `n` must be an integer from 0 to 65535");
  EXPECT_EQ(r.u32("neg").error(), "invalid value: `neg` must be an integer from 0 to 4294967295");
  EXPECT_FALSE(r.optional_string("o")->has_value());
  EXPECT_EQ(*r.u32("n"), 70000u);

  // The reader keeps a reference: the value must outlive it.
  const Json array = Json::array();
  JsonObjectReader not_object(array, "struct Thing");
  EXPECT_EQ(not_object.string("s").error(), "invalid type: a sequence, expected struct Thing");
}

}  // namespace
}  // namespace velmorrane
