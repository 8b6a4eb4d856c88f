// Which of the shell's native operations a page may call, from which window
// and which address. The rules are data built once at start; judging a call is
// a pure function of the rules and the call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/result.hpp"

namespace velmorrane::explorer {

// One operation of the shell's feature groups, and whether the group's
// default set allows it.
struct CatalogueEntry {
  std::string_view group;
  std::string_view name;
  bool in_default_set = false;
};

// Every operation of the shell's nine feature groups.
const std::vector<CatalogueEntry>& permission_catalogue();

// "group:name", the form a page names an operation in.
std::string operation_key(std::string_view group, std::string_view name);
// The group of a key, or nothing when it names no feature group.
std::optional<std::string_view> feature_group_of(std::string_view key);

// A compiled remote origin: scheme and host exactly, the port exactly or any,
// every path, query and fragment.
struct RemoteOrigin {
  std::string pattern;  // as written
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;  // absent: any port
};

struct AccessGrant {
  // Absent: the app-private origin (the embedded files).
  std::optional<RemoteOrigin> remote;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::string> scope;
};

struct AccessRules {
  std::map<std::string, std::vector<AccessGrant>> allowed;
  std::map<std::string, std::vector<AccessGrant>> denied;
  // Operations of the program itself are not judged by these rules.
  bool covers_own_operations = false;
};

// Compiles "http://host:port", "http://host:*" with an optional "/" or "/**".
Result<RemoteOrigin> compile_remote_origin(std::string_view pattern);

// The explorer's rules: the 92 operations of the default sets, each with the
// same eight grants for the windows "main" and "content-*".
Result<AccessRules> explorer_access_rules();

// "*" stands for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

struct Call {
  std::string key;
  std::string page_url;
  std::string window_label;
  std::string webview_label;
};

// Admits the call or fails with "Command {key} not allowed by ACL". The
// app-private origin is given as an address ("scheme://host").
Status judge_call(const AccessRules& rules, const Call& call, std::string_view app_origin);

}  // namespace velmorrane::explorer
