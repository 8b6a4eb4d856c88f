/*
 * Cuts an address from left to right: scheme, authority and path are each taken off the front of
 * what the step before left over, so the order of the steps matters.
 */
#include "velmorrane/shell/url_parts.hpp"

#include <algorithm>

#include "velmorrane/base/text.hpp"

namespace velmorrane::shell {
namespace {

bool valid_scheme(std::string_view scheme) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (scheme.empty() || !alpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find(':');
  // The first colon may belong to a path, as in "/a:b"; the "/" before it then fails the scheme
  // check.
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  UrlParts parts;
  parts.scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    parts.has_authority = true;
    rest.remove_prefix(2);
    // With no delimiter the search gives npos, which remove_prefix must not get, so it is capped
    // at the length.
    auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);
    // User information goes before the port search: in "u:p@host" the last colon would otherwise
    // make "p@host" the port.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.has_user_info = true;
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // An IPv6 host has colons of its own: "[::1]:80" splits after the "]" into "[::1]" and "80".
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        parts.port = std::string(after.substr(1));
      }
    } else if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
      host = authority.substr(0, port_colon);
      parts.port = std::string(authority.substr(port_colon + 1));
    }
    parts.host = ascii_lower(host);
  }
  // For "data:text/html,x" this is "text/html,x"; npos as the length keeps everything.
  parts.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  return parts;
}

// Matches lower case only, as split_url returns the scheme.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "";
}

}  // namespace velmorrane::shell
