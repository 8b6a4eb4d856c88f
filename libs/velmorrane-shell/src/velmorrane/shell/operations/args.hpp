// The arguments of one page operation, read strictly: every failure names
// the argument and the operation, a member the operation does not take is
// refused, and no value of the wrong type gets further than here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/operations/paths.hpp"

namespace velmorrane::shell {

// Bounds of what one argument may hold.
inline constexpr std::size_t MAX_TEXT_BYTES = 4096;
inline constexpr std::size_t MAX_LABEL_BYTES = 256;
inline constexpr std::size_t MAX_LIST_ITEMS = 64;

class OperationArgs {
 public:
  OperationArgs(const Json& args, std::string operation);

  // Fails on the first member not named in `known`.
  Status only(const std::vector<std::string_view>& known) const;

  Result<std::string> text(std::string_view key, std::size_t max_bytes = MAX_TEXT_BYTES) const;
  Result<std::optional<std::string>> optional_text(std::string_view key,
                                                   std::size_t max_bytes = MAX_TEXT_BYTES) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::optional<bool>> optional_flag(std::string_view key) const;
  Result<std::uint64_t> integer(std::string_view key, std::uint64_t max) const;
  Result<std::optional<std::uint64_t>> optional_integer(std::string_view key, std::uint64_t max) const;
  // A finite number within +-1e9.
  Result<double> number(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  // A non-empty array of texts.
  Result<std::vector<std::string>> texts(std::string_view key, std::size_t max_items = MAX_LIST_ITEMS,
                                         std::size_t max_bytes = MAX_TEXT_BYTES) const;
  // Paths: texts of at most MAX_PATH_BYTES without a NUL character.
  Result<std::string> path(std::string_view key) const;
  Result<std::optional<std::string>> optional_path(std::string_view key) const;
  Result<std::vector<std::string>> paths(std::string_view key) const;
  // The member as given (nullptr when missing), for values of any shape.
  const Json* raw(std::string_view key) const;

  // The page's error text for `key`.
  Error invalid(std::string_view key, const std::string& why) const;
  const std::string& operation() const { return operation_; }

 private:
  template <class T>
  Result<T> named(std::string_view key, Result<T> r) const;

  const Json& args_;
  JsonObjectReader reader_;
  std::string operation_;
};

}  // namespace velmorrane::shell

// Unwraps a Result into `name` or returns its error from the enclosing
// function.
#define VELMORRANE_TRY(name, expr)                       \
  auto name##_result = (expr);                           \
  if (!name##_result) return name##_result.take_error(); \
  auto name = std::move(*name##_result)
