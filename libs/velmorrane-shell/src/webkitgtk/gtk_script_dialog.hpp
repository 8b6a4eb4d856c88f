// A page's script dialog (alert, confirm, prompt) in a dialog of the
// program's own, answered into the engine's dialog.
#pragma once

#include <functional>

#include "velmorrane/shell/webview.hpp"

#include "gtk_headers.hpp"

namespace velmorrane::shell {

// Shows `shown` for the engine's `script` dialog over `parent`, modal to that
// window alone (it must be in a window group of its own), and keeps `script`
// until the user answers: Return or OK confirms, Escape or Cancel
// dismisses. Then `closed` is told whether the user ticked the check box.
// Destroying the dialog before that answers `script` as dismissed.
GtkWidget* show_script_dialog(GtkWindow* parent, WebKitScriptDialog* script, const ScriptDialog& shown,
                              std::function<void(bool silenced)> closed);

}  // namespace velmorrane::shell
