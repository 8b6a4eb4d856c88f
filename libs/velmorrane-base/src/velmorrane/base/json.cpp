#include "velmorrane/base/json.hpp"

#include <iterator>
#include <unordered_map>
#include <vector>

namespace velmorrane {
namespace {

struct LineColumn {
  size_t line = 1;
  size_t column = 1;
};

LineColumn position_of(std::string_view text, size_t byte) {
  LineColumn lc;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lc.line;
      lc.column = 1;
    } else {
      ++lc.column;
    }
  }
  return lc;
}

// The place after the last byte of the document: where a reader that ran out
// of input met its fault. Column 0 means the last line is empty.
LineColumn end_position(std::string_view text) {
  LineColumn lc{1, 0};
  for (char c : text) {
    if (c == '\n') {
      ++lc.line;
      lc.column = 0;
    } else {
      ++lc.column;
    }
  }
  return lc;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the first value of `text` ends, for a text whose first value is
// well-formed (the parser only refused what follows it).
size_t end_of_first_value(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_json_space(text[i])) ++i;
  if (i >= text.size()) return i;
  auto digits = [&](size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
  };
  const char first = text[i];
  if (first == '{' || first == '[' || first == '"') {
    size_t depth = 0;
    bool in_string = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (in_string) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          in_string = false;
          if (depth == 0) return i + 1;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return i;
  }
  if (first == 't' || first == 'n') return i + 4;
  if (first == 'f') return i + 5;
  // A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  if (text[i] == '-') ++i;
  i = (i < text.size() && text[i] == '0') ? i + 1 : digits(i);
  if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') i = digits(i + 1);
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t exponent = i + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (digits(exponent) > exponent) i = digits(exponent);
  }
  return i;
}

std::string at_line_column(LineColumn lc) {
  return " at line " + std::to_string(lc.line) + " column " + std::to_string(lc.column);
}

// The parser's fault in the reader's own words, with the place where it was
// met. nlohmann's texts carry "last read: '...'", a piece of the document,
// which never reaches a message.
std::string describe_fault(const nlohmann::json::parse_error& e, std::string_view text) {
  const std::string what = e.what();
  const size_t met = e.byte > 0 ? e.byte - 1 : 0;
  auto dash = what.find(" - ");
  std::string reason = dash == std::string::npos ? "syntax error" : what.substr(dash + 3);
  std::string context;
  if (auto parsing = what.find("while parsing "); parsing != std::string::npos && parsing < dash)
    context = what.substr(parsing + 14, dash - parsing - 14);

  if (what.find("; expected end of input") != std::string::npos) {
    size_t at = end_of_first_value(text);
    while (at < text.size() && is_json_space(text[at])) ++at;
    return "trailing characters" + at_line_column(position_of(text, at));
  }
  if (what.find("unexpected end of input") != std::string::npos ||
      what.find("missing closing quote") != std::string::npos) {
    std::string inside = what.find("missing closing quote") != std::string::npos ? "a string"
                         : context.starts_with("object")                         ? "an object"
                         : context == "array"                                    ? "a list"
                                                                                 : "a value";
    return "EOF while parsing " + inside + at_line_column(end_position(text));
  }
  if (context == "value" && (reason.starts_with("invalid literal") ||
                             reason.find("expected '[', '{', or a literal") != std::string::npos))
    return "expected value" + at_line_column(position_of(text, met));
  if (auto last_read = reason.find("; last read"); last_read != std::string::npos) reason.erase(last_read);
  return reason + at_line_column(position_of(text, met));
}

// The byte offset of the `index`-th object key (counting from 0 in document
// order) of a document that parsed. Strings followed by ':' are keys.
size_t offset_of_key(std::string_view text, size_t index) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    size_t start = i;
    for (++i; i < text.size() && text[i] != '"'; ++i)
      if (text[i] == '\\') ++i;
    size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
    if (j < text.size() && text[j] == ':') {
      if (seen == index) return start;
      ++seen;
    }
  }
  return 0;
}

std::string at_position(std::string_view text, size_t byte) {
  return at_line_column(position_of(text, byte));
}

// What the parser itself does not refuse: a raw NUL (which it takes for the
// end of the input) and nesting deep enough to exhaust a stack later.
Status check_bytes_and_depth(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return fail("NUL byte in the document" + at_position(text, i));
    if (in_string) {
      if (c == '\\') {
        if (i + 1 < text.size() && text[i + 1] != '\0') ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH)
        return fail("nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels" +
                    at_position(text, i));
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

// Builds the document from the parser's events, told of every key so that a
// key named twice in one object is caught. Each open object keeps its keys in
// a hash table: a new member of the ordered type is appended without the
// search among all members before it that its own insertion makes (time that
// grows with the square of a large object's size). The parser's callback form
// is not used either: it looks through the whole enclosing object or list
// after each object it reads.
template <class Document>
class CheckingBuilder {
 public:
  using number_integer_t = typename Document::number_integer_t;
  using number_unsigned_t = typename Document::number_unsigned_t;
  using number_float_t = typename Document::number_float_t;
  using string_t = typename Document::string_t;
  using binary_t = typename Document::binary_t;

  CheckingBuilder(Document& document, DuplicateKeys duplicates) : root_(document), duplicates_(duplicates) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(number_float_t value, const string_t& /*text*/) { return put(value) != nullptr; }
  bool string(string_t& value) { return put(std::move(value)) != nullptr; }
  // Text documents hold no binary values.
  bool binary(binary_t& /*value*/) { return false; }

  bool start_object(std::size_t /*size*/) {
    open_.push_back({put(Document::value_t::object), {}});
    return true;
  }
  bool key(string_t& key) {
    OpenValue& object = open_.back();
    auto& members = object.value->template get_ref<typename Document::object_t&>();
    const auto [known, fresh] = object.keys.try_emplace(key, members.size());
    if (!fresh && duplicates_ == DuplicateKeys::Reject && !duplicate_) {
      duplicate_ = key;
      duplicate_index_ = keys_seen_;
    }
    ++keys_seen_;
    if constexpr (requires { members.emplace_back(std::move(key), Document()); }) {
      // A key named again keeps its first place and takes the last value.
      if (!fresh) {
        member_ = &std::next(members.begin(), static_cast<std::ptrdiff_t>(known->second))->second;
      } else {
        members.emplace_back(std::move(key), Document());
        member_ = &members.back().second;
      }
    } else {
      member_ = &members[std::move(key)];
    }
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    open_.push_back({put(Document::value_t::array), {}});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t /*byte*/, const std::string& /*token*/, const Exception& error) {
    throw error;
  }

  // The first key named twice in one object, and its place among all keys
  // of the document (counting from 0).
  const std::optional<std::string>& duplicate() const { return duplicate_; }
  size_t duplicate_index() const { return duplicate_index_; }

 private:
  struct OpenValue {
    Document* value;
    // An object's keys and their places among its members.
    std::unordered_map<std::string, std::size_t> keys;
  };

  // Places a value where the document stands: the root, the next item of
  // the open list, or the member whose key was just read. A value that is
  // itself an object or a list stays where it is while it is filled: its
  // parent grows only after it ends.
  template <class Value>
  Document* put(Value&& value) {
    if (open_.empty()) {
      root_ = Document(std::forward<Value>(value));
      return &root_;
    }
    Document& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& items = parent.template get_ref<typename Document::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *member_ = Document(std::forward<Value>(value));
    return member_;
  }

  Document& root_;
  DuplicateKeys duplicates_;
  std::vector<OpenValue> open_;
  Document* member_ = nullptr;
  std::optional<std::string> duplicate_;
  size_t keys_seen_ = 0;
  size_t duplicate_index_ = 0;
};

template <class Document>
Result<Document> parse_checked(std::string_view text, DuplicateKeys duplicates) {
  if (auto checked = check_bytes_and_depth(text); !checked) return checked.take_error();
  try {
    Document value;
    CheckingBuilder<Document> builder(value, duplicates);
    Document::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (builder.duplicate())
      return fail("duplicate field `" + *builder.duplicate() + "`" +
                  at_position(text, offset_of_key(text, builder.duplicate_index())));
    return value;
  } catch (const nlohmann::json::parse_error& e) {
    return fail(describe_fault(e, text));
  } catch (const std::exception&) {
    return fail("invalid JSON");
  }
}

}  // namespace

Result<Json> parse_json(std::string_view text, DuplicateKeys duplicates) {
  return parse_checked<Json>(text, duplicates);
}

Result<RequestJson> parse_unordered_json(std::string_view text, DuplicateKeys duplicates) {
  return parse_checked<RequestJson>(text, duplicates);
}

Result<RequestJson> parse_request_json(std::string_view text) {
  if (text.size() > MAX_REQUEST_BYTES) return fail(request_too_long());
  return parse_unordered_json(text, DuplicateKeys::Reject);
}

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_type_words(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a floating point number";
    case Json::value_t::object: return "a map";
    case Json::value_t::array: return "a sequence";
    default: return "a value";
  }
}

JsonObjectReader::JsonObjectReader(const Json& value, std::string what)
    : value_(value), what_(std::move(what)) {}

Status JsonObjectReader::check() const {
  if (value_.is_object()) return {};
  return fail("invalid type: " + json_type_words(value_) + ", expected " + what_);
}

const Json* JsonObjectReader::find(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

bool JsonObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

namespace {
Error missing(std::string_view key) { return fail("missing field `" + std::string(key) + "`"); }
Error wrong_type(const Json& v, std::string_view key, std::string_view expected) {
  return fail("invalid type: " + json_type_words(v) + ", expected " + std::string(expected) + " for `" +
              std::string(key) + "`");
}
}  // namespace

Result<std::string> JsonObjectReader::string(std::string_view key) const {
  if (auto c = check(); !c) return c.take_error();
  const Json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return wrong_type(*v, key, "a string");
  return v->get<std::string>();
}

Result<std::optional<std::string>> JsonObjectReader::optional_string(std::string_view key) const {
  if (auto c = check(); !c) return c.take_error();
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(*v, key, "a string");
  return std::optional<std::string>{v->get<std::string>()};
}

Result<bool> JsonObjectReader::boolean(std::string_view key) const {
  if (auto c = check(); !c) return c.take_error();
  const Json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_boolean()) return wrong_type(*v, key, "a boolean");
  return v->get<bool>();
}

Result<std::optional<bool>> JsonObjectReader::optional_boolean(std::string_view key) const {
  if (auto c = check(); !c) return c.take_error();
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return wrong_type(*v, key, "a boolean");
  return std::optional<bool>{v->get<bool>()};
}

Result<std::uint64_t> JsonObjectReader::unsigned_integer(std::string_view key, std::uint64_t max) const {
  if (auto c = check(); !c) return c.take_error();
  const Json* v = find(key);
  if (!v) return missing(key);
  auto out_of_range = [&] {
    return fail("invalid value: `" + std::string(key) + "` must be an integer from 0 to " +
                std::to_string(max));
  };
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n > max) return out_of_range();
    return n;
  }
  if (v->is_number_integer()) return out_of_range();  // negative
  return wrong_type(*v, key, "an unsigned integer");
}

Result<std::optional<std::uint64_t>> JsonObjectReader::optional_unsigned_integer(std::string_view key,
                                                                                 std::uint64_t max) const {
  if (auto c = check(); !c) return c.take_error();
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  auto r = unsigned_integer(key, max);
  if (!r) return r.take_error();
  return std::optional<std::uint64_t>{*r};
}

Result<std::uint16_t> JsonObjectReader::u16(std::string_view key) const {
  auto r = unsigned_integer(key, 65535);
  if (!r) return r.take_error();
  return static_cast<std::uint16_t>(*r);
}

Result<std::uint32_t> JsonObjectReader::u32(std::string_view key) const {
  auto r = unsigned_integer(key, 4294967295ull);
  if (!r) return r.take_error();
  return static_cast<std::uint32_t>(*r);
}

}  // namespace velmorrane
