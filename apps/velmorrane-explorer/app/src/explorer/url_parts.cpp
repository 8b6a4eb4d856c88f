/*
 * Reads an address from left to right, with `rest` as the part not yet consumed: the scheme, then
 * an authority if two slashes follow, then the path. A malformed scheme, host or port gives up the
 * whole address, so a caller never sees half-filled parts. Without an authority, as in "mailto:a",
 * the host is empty, the port absent and the path "a".
 */
#include "explorer/url_parts.hpp"

#include <algorithm>

#include "velmorrane/base/text.hpp"

namespace velmorrane::explorer {
namespace {

// For these schemes split_url takes a backslash as a slash, as browsers do, so "http:\\host\a" has
// the host "host".
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// Characters that may not stand in a host we accept: a percent-escape or any
// byte outside printable ASCII would need decoding first, which the web engine
// has already done for every address it reports.
bool plain_host_char(char c) {
  // Capitals are missing because the host is lower-cased before this test; brackets and colons are
  // let through for IPv6 addresses.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '[' || c == ']' || c == ':';
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  if (!valid_scheme(url.substr(0, colon))) return std::nullopt;
  parts.scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  const bool special = is_special(parts.scheme);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    parts.has_authority = true;
    rest.remove_prefix(2);
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    // Only the authority is cut off; the "/", "?" or "#" that ended it stays in `rest` for the
    // path step.
    rest.remove_prefix(end);
    // User information ends at the last "@"; what follows is the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed address has colons of its own, so the port is looked for only after "]":
    // "[::1]:8080" gives host "[::1]" and port 8080.
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    parts.host = ascii_lower(host);
    if (!std::all_of(parts.host.begin(), parts.host.end(), plain_host_char)) return std::nullopt;
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Tested after each digit, so `value` never passes 655359 and a long run of digits cannot
        // overflow it.
        if (value > 65535) return std::nullopt;
      }
      parts.port = static_cast<std::uint16_t>(value);
    } else {
      parts.port = default_port(parts.scheme);
    }
  }
  auto path_end = rest.find_first_of("?#");
  parts.path = std::string(rest.substr(0, path_end));
  return parts;
}

}  // namespace velmorrane::explorer
