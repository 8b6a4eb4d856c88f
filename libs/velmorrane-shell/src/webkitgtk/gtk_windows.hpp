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
  // The bar above the view that says its page is not responding, and the
  // bar's text; hidden but while it says so.
  GtkWidget* not_responding_bar = nullptr;
  GtkWidget* not_responding_text = nullptr;
};

class GtkWindows {
 public:
  virtual ~GtkWindows() = default;
  virtual std::optional<GtkWindowParts> window_parts(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
};

}  // namespace velmorrane::shell
