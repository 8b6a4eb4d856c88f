/*
 * Reads one operation's arguments out of a JSON object and checks type, size and range on the way.
 * Strings, flags and integers go through the reader, while numbers and lists are checked here on
 * the raw value. The path readers build on the text ones and add a check of the path itself.
 * Whichever step refuses a value, the error names the operation and the argument, so callers can
 * pass it on as it is.
 */
#include "velmorrane/shell/operations/args.hpp"

#include <cmath>

#include "velmorrane/base/text.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::shell {

OperationArgs::OperationArgs(const Json& args, std::string operation)
    : args_(args), reader_(args, "arguments"), operation_(std::move(operation)) {}

Error OperationArgs::invalid(std::string_view key, const std::string& why) const {
  return fail(invalid_args_message(operation_, std::string(key), why));
}

// Passes a good value through untouched and rewraps the reader's error with the operation and key,
// which the reader's own text need not hold.
template <class T>
Result<T> OperationArgs::named(std::string_view key, Result<T> r) const {
  if (!r) return invalid(key, r.error());
  return r;
}

// Refuses the first key that is not in the known list; an empty object passes. The key comes from
// the caller and may be very long, so the message quotes at most MAX_LABEL_BYTES of it.
Status OperationArgs::only(const std::vector<std::string_view>& known) const {
  for (const auto& [key, value] : args_.items()) {
    bool taken = false;
    for (auto k : known) taken = taken || k == key;
    if (!taken) return invalid(key.substr(0, MAX_LABEL_BYTES), "unknown argument");
  }
  return {};
}

// A null pointer means the key is absent, which differs from a key present with the JSON value
// null.
const Json* OperationArgs::raw(std::string_view key) const { return reader_.find(key); }

Result<std::string> OperationArgs::text(std::string_view key, std::size_t max_bytes) const {
  auto r = named(key, reader_.string(key));
  // The limit counts UTF-8 bytes, not characters: "é" takes two. A text of exactly max_bytes
  // passes.
  if (r && r->size() > max_bytes) return invalid(key, "longer than " + std::to_string(max_bytes) + " bytes");
  return r;
}

Result<std::optional<std::string>> OperationArgs::optional_text(std::string_view key,
                                                                std::size_t max_bytes) const {
  auto r = named(key, reader_.optional_string(key));
  // The first test is for a reader error, the second for a value that was left out; only a value
  // given has a length to check.
  if (r && *r && (*r)->size() > max_bytes)
    return invalid(key, "longer than " + std::to_string(max_bytes) + " bytes");
  return r;
}

Result<bool> OperationArgs::flag(std::string_view key) const { return named(key, reader_.boolean(key)); }

Result<std::optional<bool>> OperationArgs::optional_flag(std::string_view key) const {
  return named(key, reader_.optional_boolean(key));
}

Result<std::uint64_t> OperationArgs::integer(std::string_view key, std::uint64_t max) const {
  return named(key, reader_.unsigned_integer(key, max));
}

Result<std::optional<std::uint64_t>> OperationArgs::optional_integer(std::string_view key,
                                                                     std::uint64_t max) const {
  return named(key, reader_.optional_unsigned_integer(key, max));
}

Result<double> OperationArgs::number(std::string_view key) const {
  const Json* v = raw(key);
  if (v == nullptr) return invalid(key, "missing field `" + std::string(key) + "`");
  if (!v->is_number()) return invalid(key, "invalid type: " + json_type_words(*v) + ", expected a number");
  double n = v->get<double>();
  // Both ends are included: 1e9 and -1e9 pass, 1000000001 does not. The finite test is needed on
  // its own, since a NaN compares false with any bound.
  if (!std::isfinite(n) || std::fabs(n) > 1e9) return invalid(key, "out of range");
  return n;
}

Result<std::optional<double>> OperationArgs::optional_number(std::string_view key) const {
  const Json* v = raw(key);
  // A missing key and an explicit null both mean no value. Anything else goes through number, so
  // the same type and range rules hold.
  if (v == nullptr || v->is_null()) return std::optional<double>{};
  auto n = number(key);
  if (!n) return n.take_error();
  return std::optional<double>(*n);
}

Result<std::vector<std::string>> OperationArgs::texts(std::string_view key, std::size_t max_items,
                                                      std::size_t max_bytes) const {
  const Json* v = raw(key);
  if (v == nullptr) return invalid(key, "missing field `" + std::string(key) + "`");
  if (!v->is_array())
    return invalid(key, "invalid type: " + json_type_words(*v) + ", expected an array of strings");
  // An empty list is refused as well, so callers get at least one string. The count is checked
  // before any entry is copied.
  if (v->empty() || v->size() > max_items)
    return invalid(key, "must hold from 1 to " + std::to_string(max_items) + " strings");
  std::vector<std::string> out;
  // One bad entry refuses the whole list; there is no partial result.
  for (const auto& item : *v) {
    if (!item.is_string())
      return invalid(key, "invalid type: " + json_type_words(item) + ", expected a string");
    auto s = item.get<std::string>();
    if (s.size() > max_bytes)
      return invalid(key, "an entry is longer than " + std::to_string(max_bytes) + " bytes");
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::string> OperationArgs::path(std::string_view key) const {
  auto r = text(key, MAX_PATH_BYTES);
  // The length is checked first, by text, and only a path within the limit has its content
  // checked.
  if (r) {
    if (auto usable = check_path_text(*r); !usable) return invalid(key, usable.error());
  }
  return r;
}

Result<std::optional<std::string>> OperationArgs::optional_path(std::string_view key) const {
  auto r = optional_text(key, MAX_PATH_BYTES);
  // A path left out is a success without a value and skips the check.
  if (r && *r) {
    if (auto usable = check_path_text(**r); !usable) return invalid(key, usable.error());
  }
  return r;
}

Result<std::vector<std::string>> OperationArgs::paths(std::string_view key) const {
  auto r = texts(key, MAX_LIST_ITEMS, MAX_PATH_BYTES);
  // This error already names the operation and key, so it is not wrapped again.
  if (!r) return r;
  for (const auto& p : *r)
    if (auto usable = check_path_text(p); !usable) return invalid(key, usable.error());
  return r;
}

}  // namespace velmorrane::shell
