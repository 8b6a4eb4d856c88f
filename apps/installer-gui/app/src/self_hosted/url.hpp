// A URL parser for http and https addresses that follows the WHATWG URL
// standard: the same host, port and path a browser would take from the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

struct Url {
  std::string scheme;  // "http" or "https"
  std::string username;
  std::string password;
  // Serialised: a domain lower-cased in its ASCII form, an IPv4 address in
  // dotted decimal, an IPv6 address compressed and in brackets.
  std::string host;
  // Absent when none was given or it is the scheme's default.
  std::optional<std::uint16_t> port;
  std::string path;  // always begins with "/"
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The serialised URL.
  std::string href() const;
};

// Fails with a short description of the fault: "empty host", "invalid port
// number", "invalid domain character", "invalid international domain name",
// "invalid IPv4 address", "invalid IPv6 address", "relative URL without a
// base" or "unsupported scheme".
Result<Url> parse_url(std::string_view input);

// An address as the log may show it: scheme, host, port and path only, so no
// user name, password, query or fragment (which may carry a token). A text
// that does not parse loses everything from its first "?" or "#", and then
// everything before the last "@" of what would be its authority.
std::string url_for_log(std::string_view text);

}  // namespace velmorrane::self_hosted
