// Strict JSON reading. Error texts give a position and a reason only: they
// never quote the document, which may hold a password or a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/request_bounds.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane {

// Documents we write and read back (`Json`, json_fwd.hpp) keep their members'
// order.
// Requests: their member order means nothing, and a type that keeps it pays
// linear time per inserted key.
using RequestJson = nlohmann::json;

enum class DuplicateKeys { Reject, LastWins };

// Arrays and objects nested deeper than this are refused: nothing we read
// comes near it, and deeper documents would exhaust the stack of the code
// that copies or walks them.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Parses a whole document. With DuplicateKeys::Reject an object that names a
// key twice fails with "duplicate field `key` at line L column C". A raw NUL
// byte anywhere and nesting past MAX_JSON_DEPTH are refused with their
// position.
Result<Json> parse_json(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Reject);

// Parses as parse_json into the unordered type: for documents whose member
// order means nothing and whose objects may be large (another program's
// reply), since the ordered type looks a new key up among all before it.
Result<RequestJson> parse_unordered_json(std::string_view text,
                                         DuplicateKeys duplicates = DuplicateKeys::Reject);

// Parses one request: as parse_unordered_json with duplicates rejected, and
// refused when longer than MAX_REQUEST_BYTES.
Result<RequestJson> parse_request_json(std::string_view text);

// The pretty form of the files we write: two-space indent, ": ", no trailing
// newline, non-ASCII text as UTF-8.
std::string to_pretty_json(const Json& value);

// The compact form of command replies.
std::string to_compact_json(const Json& value);

// Typed member access of one object, in the words of a struct decoder:
//   missing field `name`
//   invalid type: expected a string for `name`
//   invalid value: `port` must be an integer from 0 to 65535
// `what` names the record in the "expected struct X" text when the value is
// not an object at all.
class JsonObjectReader {
 public:
  JsonObjectReader(const Json& value, std::string what);

  // Fails when the value was not an object.
  Status check() const;

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  Result<std::uint64_t> unsigned_integer(std::string_view key, std::uint64_t max) const;
  Result<std::optional<std::uint64_t>> optional_unsigned_integer(std::string_view key,
                                                                 std::uint64_t max) const;
  Result<std::uint16_t> u16(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;

  bool has(std::string_view key) const;
  // The member, or nullptr when missing.
  const Json* find(std::string_view key) const;

 private:
  const Json& value_;
  std::string what_;
};

// "a string", "an object", ...: the JSON type of a value in words.
std::string json_type_words(const Json& value);

}  // namespace velmorrane
