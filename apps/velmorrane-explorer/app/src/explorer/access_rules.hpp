// Which of the shell's native operations the explorer's pages may call: the
// shell's default sets of its nine core groups, for pages of the local edge
// and of the app-private origin, in the windows "main" and "content-*".
#pragma once

#include <string>
#include <vector>

#include "velmorrane/shell/access.hpp"

namespace velmorrane::explorer {

// The pages a grant admits, in the order they are granted.
std::vector<shell::OriginPattern> granted_origins();

// Every one of the 92 operations with the same eight grants.
shell::AccessRules explorer_access_rules();

}  // namespace velmorrane::explorer
