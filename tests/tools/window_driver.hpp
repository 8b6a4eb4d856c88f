// Test tools only: drives a real window through script evaluation. Each line
// on standard input is {"window": label, "script": function body}; the body
// runs in that window's main frame (it may await) and each answer leaves as
// one line, {"ok": value} or {"err": message}. End of input closes the
// program. With VELMORRANE_TEST_MENU_LOG set, each context menu about to
// show appends {"window": label, "actions": [stock actions left]} as one
// line to that file.
#pragma once

#include "velmorrane/shell/webview.hpp"

namespace velmorrane::testing {

void drive_from_stdin(shell::WindowBackend& backend);

}  // namespace velmorrane::testing
