// velmorrane-explorer: opens the home server's local edge in a window.
#include "explorer/startup.hpp"
#include "velmorrane/shell/webview.hpp"

int main() {
  auto backend = velmorrane::shell::make_window_backend(std::nullopt);
  return velmorrane::explorer::run_explorer(*backend);
}
