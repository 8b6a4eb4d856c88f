// Which calls a page may make: rules as data and one pure function that
// judges a call by the operation, the calling frame's URL and the calling
// window's label. Nothing here knows about windows or toolkits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/result.hpp"

namespace velmorrane::shell {

// The app-private origin the embedded files are served from.
inline constexpr std::string_view APP_SCHEME = "app";
inline constexpr std::string_view APP_ORIGIN = "app://localhost";

// Where a grant admits pages from: the app-private origin (local), or a URL
// pattern "scheme://host[:port][/path]". In a pattern the port may be "*"
// (any port) and a missing path, "/" or "/**" admits every path; any query and
// fragment are admitted. Hosts compare without regard to letter case.
struct OriginPattern {
  bool local = false;
  std::string url_pattern;  // remote only

  static OriginPattern app_origin() { return {.local = true, .url_pattern = {}}; }
  static OriginPattern remote(std::string pattern) {
    return {.local = false, .url_pattern = std::move(pattern)};
  }
};

// One way an operation may be called: pages from `origin` in windows whose
// labels match one of `windows` ("*" stands for any run of characters).
struct AccessGrant {
  OriginPattern origin;
  std::vector<std::string> windows;
};

// Shell operations are named "group.operation" ("dialog.open"); a name
// outside the feature groups the program carries is one of its own commands.
struct AccessRules {
  // The shell's feature groups this program carries ("window", "dialog", ...).
  std::set<std::string, std::less<>> groups;
  std::map<std::string, std::vector<AccessGrant>, std::less<>> allowed;
  std::set<std::string, std::less<>> denied;
  // The program's own commands (every name outside the shell's feature
  // groups) are admitted from these grants only (none: every own command is
  // refused)...
  std::vector<AccessGrant> own_commands;
  // ...unless they are not judged at all: a program that defines none lets
  // such a call through, to be answered "Command {name} not found".
  bool judge_own_commands = true;
};

// One document shown in a window's main frame, as the UI process knows it.
struct CommittedDocument {
  std::uint64_t number = 0;  // unique for the run; a later commit gets a larger one
  std::string url;
};

// Where a call comes from, as the shell sees it at call time.
struct CallSite {
  std::string window_label;
  // The document the window has committed, when the call comes from it
  // (CommittedDocuments::site_of in bridge.hpp); none when it does not, and
  // then no grant admits the call.
  std::optional<CommittedDocument> document{};
  // The calling document's identity as its web process gave it: a token that
  // never names two documents in one run. Deliveries to the page carry it, and
  // its web process drops them unless that document is still shown.
  std::string token{};
};

// Whether `name` is an operation of one of the groups the rules carry.
bool carries(const AccessRules& rules, std::string_view name);

// Where an admitted call goes: to the shell's operations (a name of a group
// the rules carry) or to the program's own commands.
enum class CallRoute { Operation, OwnCommand };

// Admits (with its route) or refuses one call. Refusals carry the text the
// page receives: "Command {name} not allowed by ACL".
Result<CallRoute> judge_call(const AccessRules& rules, std::string_view operation, const CallSite& site);

// Pieces of the judgement, for the rules' own tests and for navigation.
bool label_matches(std::string_view pattern, std::string_view label);
bool origin_admits(const OriginPattern& origin, std::string_view url);
bool is_app_origin_url(std::string_view url);
// Whether two document URLs share scheme, host and port; URLs without an
// authority (data:, about:) only when they are the same text.
bool same_origin(std::string_view a, std::string_view b);
// Whether `origin`, a document's security origin as its web process
// serializes it ("scheme://host[:port]", nothing after), is the origin of the
// address `url`. An opaque origin ("null") is the origin of no address.
bool has_origin(std::string_view url, std::string_view origin);

// Every operation in `operations` with the same grants, in a program that
// carries `groups`.
AccessRules grant_operations(const std::vector<std::string>& operations,
                             const std::vector<AccessGrant>& grants, const std::vector<std::string>& groups);

}  // namespace velmorrane::shell
