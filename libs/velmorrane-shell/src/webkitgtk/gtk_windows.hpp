// The toolkit's registry of open windows, as the page hooks and the menus
// read it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gtk_headers.hpp"

namespace velmorrane::shell {

struct GtkWindowParts {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Its page's script dialog was drawn and has not been seen gone yet.
  bool script_dialog = false;
  // Print operations of its page still alive (the dialog on screen, or
  // pages being printed).
  int printing = 0;
};

class GtkWindows {
 public:
  virtual ~GtkWindows() = default;
  virtual std::optional<GtkWindowParts> window_parts(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
};

}  // namespace velmorrane::shell
