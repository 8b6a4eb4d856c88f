// The parts of a page's address that the explorer looks at: the scheme, the
// host and port of an address with an authority, and the path. Addresses come
// from the web engine already in their standard form; anything this reader
// does not understand is reported as not parsed, so callers refuse it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmorrane::explorer {

struct UrlParts {
  std::string scheme;  // lower case, without ":"
  bool has_authority = false;
  std::string host;  // lower case; empty without an authority
  // The port as written, or the scheme's default (80 for http, 443 for https).
  std::optional<std::uint16_t> port;
  std::string path;  // up to "?" or "#"
};

std::optional<UrlParts> split_url(std::string_view url);

}  // namespace velmorrane::explorer
