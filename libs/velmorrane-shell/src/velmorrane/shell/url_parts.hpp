// The parts of an address as it is written, split without judging them: what
// a caller accepts (user information, a missing authority, the port) is its
// own rule. Addresses come from the web engine in their standard form, so
// nothing is decoded and a backslash is an ordinary character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorrane::shell {

struct UrlParts {
  std::string scheme;          // lower case, without ":"
  bool has_authority = false;  // "//" follows the scheme
  bool has_user_info = false;  // the authority holds an "@"
  std::string host;            // lower case, after the last "@"; "[...]" kept for IPv6
  std::string port;            // as written after the host's ":"; empty when none
  std::string path;            // up to "?" or "#"; empty when none
};

// Absent when there is no valid scheme before the first ":" (a letter, then
// letters, digits, "+", "-" or "."), or when an IPv6 host lacks its "]" or is
// followed by anything but ":".
std::optional<UrlParts> split_url(std::string_view url);

// "80" for http, "443" for https, else empty.
std::string_view default_port(std::string_view scheme);

}  // namespace velmorrane::shell
