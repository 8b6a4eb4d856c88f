// Test tool: the explorer's own start-up, driven line by line on standard
// input (see window_driver.hpp). Never shipped.
#include "explorer/startup.hpp"
#include "velmorrane/shell/webview.hpp"
#include "window_driver.hpp"

int main() {
  auto backend = velmorrane::shell::make_window_backend(std::nullopt);
  velmorrane::testing::drive_from_stdin(*backend);
  return velmorrane::explorer::run_explorer(*backend);
}
