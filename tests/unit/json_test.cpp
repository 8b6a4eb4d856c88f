/*
 * Feeds JSON texts to the parsers and compares values and error messages exactly. parse_json,
 * parse_unordered_json and parse_request_json return either a value or a message, so a test
 * asserts success or failure before it looks at the other side. The positions in the messages
 * count lines and columns from 1, which the rows pin down for repeated keys, NUL bytes and deep
 * nesting. The writers to_compact_json and to_pretty_json show that members keep their order, and
 * JsonObjectReader is asked for fields of a parsed document to see how it words a fault.
 */
#include "velmorrane/base/json.hpp"

#include <gtest/gtest.h>

namespace velmorrane {
namespace {

TEST(ParseJson, DuplicateKeyIsRejectedWithThePositionOfTheSecondOccurrence) {
  struct Row {
    std::string text;
    std::string message;
  };
  // The column is that of the opening quote of the repeated key. In the first row `{"a":1,` fills
  // columns 1 to 7, so the second key starts at 8. In the last row the key is named in its decoded
  // form, q followed by a quote.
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
    auto unordered = parse_unordered_json(r.text);
    ASSERT_FALSE(unordered) << r.text;
    EXPECT_EQ(unordered.error(), r.message) << r.text;
  }
}

TEST(ParseJson, SameKeyInSiblingObjectsAndLastWinsModeAreAccepted) {
  auto siblings = parse_json(R"([{"x":1},{"x":2}])");
  ASSERT_TRUE(siblings) << siblings.error();
  auto last_wins = parse_json(R"({"a":1,"a":2})", DuplicateKeys::LastWins);
  ASSERT_TRUE(last_wins) << last_wins.error();
  EXPECT_EQ((*last_wins)["a"], 2);
  auto unordered = parse_unordered_json(R"({"o":{"a":1,"b":[{"a":0}],"a":2}})", DuplicateKeys::LastWins);
  ASSERT_TRUE(unordered) << unordered.error();
  EXPECT_EQ((*unordered)["o"]["a"], 2);
  // The object inside the array has its own a, which the repeated key of the outer object must not
  // overwrite.
  EXPECT_EQ((*unordered)["o"]["b"][0]["a"], 0);
}

// The records we read and write back keep their members where the file had
// them, however many there are; a key named again keeps its first place.
TEST(ParseJson, MembersKeepTheirPlaceInTheDocument) {
  // Keys run from k3000 down to k1, so a parser that sorted them could not give the same text
  // back. The last pass, with i equal to 1, writes the closing brace in place of a comma.
  std::string many = "{";
  for (int i = 3000; i > 0; --i)
    many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 1 ? "," : "}");
  struct Row {
    std::string text;
    DuplicateKeys duplicates;
    std::string read_back;
  };
  const std::vector<Row> rows = {
      {R"({"zeta":1,"alpha":{"z":[{"y":1,"b":2}],"a":null},"mid":"x"})", DuplicateKeys::Reject,
       R"({"zeta":1,"alpha":{"z":[{"y":1,"b":2}],"a":null},"mid":"x"})"},
      {many, DuplicateKeys::Reject, many},
      {R"({"b":1,"a":2,"b":{"c":3}})", DuplicateKeys::LastWins, R"({"b":{"c":3},"a":2})"},
      {R"([{"x":1,"x":2},{"x":3}])", DuplicateKeys::LastWins, R"([{"x":2},{"x":3}])"},
  };
  for (const auto& r : rows) {
    auto parsed = parse_json(r.text, r.duplicates);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(to_compact_json(*parsed), r.read_back) << r.text.substr(0, 80);
    EXPECT_EQ(parsed->size(), Json::parse(r.read_back).size()) << r.text.substr(0, 80);
  }
  // Every member can still be found by its key.
  auto parsed = parse_json(many);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->at("k1"), 1);
  EXPECT_EQ(parsed->at("k2999"), 2999);
}

TEST(ParseJson, SyntaxErrorsGivePositionButNeverTheDocumentsText) {
  // The four texts fail in different ways: a stray word after a value, a comma before the closing
  // brace, a string without its end, and a bare word.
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
  // 70000 is above the u16 limit of 65535 but fits a u32, so the range belongs to the call and not
  // to the field.
  EXPECT_EQ(*r.u32("n"), 70000u);

  // The reader keeps a reference: the value must outlive it.
  const Json array = Json::array();
  JsonObjectReader not_object(array, "struct Thing");
  EXPECT_EQ(not_object.string("s").error(), "invalid type: a sequence, expected struct Thing");
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJson, RawNulAndDeepNestingAreRefusedWithTheirPosition) {
  struct Row {
    std::string text;
    std::string message;
  };
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL, which a plain literal would lose on its way into
  // std::string. For the last row, `{"a":` opens level 1 and fills five columns; 127 more braces
  // reach level 128 at column 132, so the brace at 133 is refused.
  const std::vector<Row> rows = {
      // A NUL used to end the document early: what follows was never read.
      {"{\"cmd\":\"nosuch\"}\0 garbage ]]]"s, "NUL byte in the document at line 1 column 17"},
      {"{\"edge_hostname\":\"a.local\"}\n\0junk"s, "NUL byte in the document at line 2 column 1"},
      {"{\"k\":\"a\0b\"}"s, "NUL byte in the document at line 1 column 8"},
      {"{\"k\":\"a\\\0\"}"s, "NUL byte in the document at line 1 column 9"},
      {nested(100000), "nesting deeper than 128 levels at line 1 column 129"},
      {"{\"a\":" + std::string(200, '{'), "nesting deeper than 128 levels at line 1 column 133"},
  };
  for (const auto& r : rows) {
    auto file = parse_json(r.text);
    ASSERT_FALSE(file) << r.text.substr(0, 40);
    EXPECT_EQ(file.error(), r.message);
    auto request = parse_request_json(r.text);
    ASSERT_FALSE(request) << r.text.substr(0, 40);
    EXPECT_EQ(request.error(), r.message);
  }
  // Brackets inside strings are text, and the deepest allowed nesting reads.
  EXPECT_TRUE(parse_json("{\"k\":\"" + std::string(500, '[') + "\\\"\"}"));
  EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH)));
}

TEST(ParseRequestJson, BoundedInSizeAndRejectsDuplicates) {
  // Two quotes and MAX_REQUEST_BYTES - 2 letters make a request of exactly the limit. The added
  // space means nothing in JSON but still counts as a byte.
  std::string at_limit = "\"" + std::string(MAX_REQUEST_BYTES - 2, 'x') + "\"";
  EXPECT_TRUE(parse_request_json(at_limit));
  auto too_long = parse_request_json(at_limit + " ");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "request longer than 1048576 bytes");
  auto duplicate = parse_request_json(R"({"cmd":"a","cmd":"b"})");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "duplicate field `cmd` at line 1 column 12");
}

}  // namespace
}  // namespace velmorrane
