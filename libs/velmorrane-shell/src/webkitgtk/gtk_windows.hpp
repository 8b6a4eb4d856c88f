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
  // Whether its web process answers: when the script that asks was sent (0:
  // none on its way), and whether it was reported as not answering.
  gint64 asked_at = 0;
  bool silent = false;
};

class GtkWindows {
 public:
  virtual ~GtkWindows() = default;
  virtual std::optional<GtkWindowParts> window_parts(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
};

}  // namespace velmorrane::shell
