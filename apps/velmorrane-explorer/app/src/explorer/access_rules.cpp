#include "explorer/access_rules.hpp"

#include "velmorrane/base/edge_host.hpp"
#include "velmorrane/shell/operations/table.hpp"

namespace velmorrane::explorer {

std::vector<shell::OriginPattern> granted_origins() {
  using shell::OriginPattern;
  const std::string edge_port = std::to_string(DEFAULT_EDGE_PORT);
  return {OriginPattern::app_origin(),
          OriginPattern::remote("http://127.0.0.1:" + edge_port),
          OriginPattern::remote("http://127.0.0.1:" + edge_port + "/**"),
          OriginPattern::remote("http://localhost:" + edge_port),
          OriginPattern::remote("http://localhost:" + edge_port + "/**"),
          OriginPattern::remote("http://127.0.0.1:*"),
          OriginPattern::remote("http://localhost:*"),
          OriginPattern::remote("http://" + std::string(DEFAULT_EDGE_HOSTNAME) + ":*")};
}

shell::AccessRules explorer_access_rules() {
  std::vector<shell::AccessGrant> grants;
  for (auto& origin : granted_origins())
    grants.push_back(shell::AccessGrant{.origin = std::move(origin), .windows = {"content-*", "main"}});
  // The explorer carries the nine core groups and no extension: a call of
  // "dialog.open", like one of a command of its own (it defines none), is not
  // judged and finds nothing to run.
  auto rules = shell::grant_operations(shell::core_default_operations(), grants, shell::core_groups());
  rules.judge_own_commands = false;
  return rules;
}

}  // namespace velmorrane::explorer
