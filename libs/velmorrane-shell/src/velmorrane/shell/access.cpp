/*
 * Decides whether a call or a page address fits the access rules. URLs are first brought to one
 * judged form, with the port and path filled in, so that later steps compare plain fields.
 * judge_call picks the route from the name's group, finds the grants for it, and admits the call
 * when one grant fits both the document's URL and the window label. Nothing here keeps state
 * between calls.
 */
#include "velmorrane/shell/access.hpp"

#include <algorithm>
#include <optional>

#include "velmorrane/shell/url_parts.hpp"

namespace velmorrane::shell {
namespace {

// An address as the access rules judge it: with an authority and no user
// information (so "http://127.0.0.1:1@evil" never reads as a loopback host),
// a host, the port as written or the scheme's default ("*" in a pattern), and
// the path, "/" when empty.
std::optional<UrlParts> judged_parts(std::optional<UrlParts> parts) {
  if (!parts || !parts->has_authority || parts->has_user_info || parts->host.empty()) return std::nullopt;
  if (parts->port.empty()) parts->port = default_port(parts->scheme);
  if (parts->path.empty()) parts->path = "/";
  return parts;
}

std::optional<UrlParts> origin_parts(std::string_view url) { return judged_parts(split_url(url)); }

bool same_place(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool path_admits(std::string_view pattern, std::string_view path) {
  if (pattern.empty() || pattern == "/" || pattern == "/**") return true;
  if (pattern.size() >= 3 && pattern.substr(pattern.size() - 3) == "/**") {
    auto prefix = pattern.substr(0, pattern.size() - 2);  // keeps the slash
    return path.substr(0, prefix.size()) == prefix || path == pattern.substr(0, pattern.size() - 3);
  }
  return pattern == path;
}

}  // namespace

// The group is the text before the first dot, so "dialog.open" looks up "dialog". A name without a
// dot belongs to no group.
bool carries(const AccessRules& rules, std::string_view name) {
  auto dot = name.find('.');
  return dot != std::string_view::npos && rules.groups.contains(name.substr(0, dot));
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Wildcard match with backtracking over the last star.
  size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and try again. With "a*c" on "abcc", the first
      // "c" uses up the pattern too early, so the star grows to "bc" and the last "c" matches.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_app_origin_url(std::string_view url) {
  auto parts = origin_parts(url);
  return parts && parts->scheme == APP_SCHEME && parts->host == "localhost" && parts->port.empty();
}

bool same_origin(std::string_view a, std::string_view b) {
  auto first = origin_parts(a);
  auto second = origin_parts(b);
  // A URL without a judged origin equals nothing but its own text, and never one that has an
  // origin.
  if (!first || !second) return !first && !second && a == b;
  return same_place(*first, *second);
}

bool has_origin(std::string_view url, std::string_view origin) {
  // same_place looks at neither query nor fragment, so they have to be refused here.
  if (origin.find_first_of("?#") != origin.npos) return false;
  auto written = split_url(origin);
  // An origin is an authority and nothing after it.
  if (!written || !written->path.empty()) return false;
  // Comes after the path test, because judged_parts turns an empty path into "/".
  auto reported = judged_parts(std::move(written));
  auto page = origin_parts(url);
  return reported && page && same_place(*page, *reported);
}

bool origin_admits(const OriginPattern& origin, std::string_view url) {
  if (origin.local) return is_app_origin_url(url);
  auto pattern = origin_parts(origin.url_pattern);
  auto page = origin_parts(url);
  if (!pattern || !page) return false;
  if (pattern->scheme != page->scheme || pattern->host != page->host) return false;
  if (pattern->port != "*" && pattern->port != page->port) return false;
  return path_admits(pattern->path, page->path);
}

Result<CallRoute> judge_call(const AccessRules& rules, std::string_view operation, const CallSite& site) {
  auto refused = [&] { return fail("Command " + std::string(operation) + " not allowed by ACL"); };
  const CallRoute route = carries(rules, operation) ? CallRoute::Operation : CallRoute::OwnCommand;
  const std::vector<AccessGrant>* grants = &rules.own_commands;
  if (route == CallRoute::Operation) {
    // A denial is looked up before the grants and so wins over them.
    if (rules.denied.contains(operation)) return refused();
    auto found = rules.allowed.find(operation);
    if (found == rules.allowed.end()) return refused();
    grants = &found->second;
  } else if (!rules.judge_own_commands) {
    // Returns before the document test, so these calls pass even from a window with no committed
    // document.
    return route;
  }
  if (!site.document) return refused();
  auto admits = [&](const AccessGrant& grant) {
    if (!origin_admits(grant.origin, site.document->url)) return false;
    return std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](const std::string& pattern) { return label_matches(pattern, site.window_label); });
  };
  // An empty grant list refuses too, as none_of is true for it.
  if (std::none_of(grants->begin(), grants->end(), admits)) return refused();
  return route;
}

// `groups` must hold the part before the dot of each operation; otherwise judge_call takes the
// name for an own command, and with no own_commands here it is refused.
AccessRules grant_operations(const std::vector<std::string>& operations,
                             const std::vector<AccessGrant>& grants, const std::vector<std::string>& groups) {
  AccessRules rules;
  rules.groups.insert(groups.begin(), groups.end());
  for (const auto& op : operations) rules.allowed[op] = grants;
  return rules;
}

}  // namespace velmorrane::shell
