// The largest request a reader of ours takes (a request line, a page's call
// with its arguments), and the sentence one past it is refused with: every
// reader, in any process, says the same.
#pragma once

#include <cstddef>
#include <string>

namespace velmorrane {

inline constexpr std::size_t MAX_REQUEST_BYTES = 1024 * 1024;

inline std::string request_too_long() {
  return "request longer than " + std::to_string(MAX_REQUEST_BYTES) + " bytes";
}

}  // namespace velmorrane
