// velmorrane-installer-gui
#include <iostream>

#include "startup.hpp"
#include "velmorrane/shell/headless.hpp"

int main() {
  // Until the window backend lands, the installer answers its command table
  // on standard input.
  velmorrane::shell::HeadlessBackend backend(std::cin, std::cout, std::nullopt);
  return velmorrane::installer::run_installer(backend, &velmorrane::installer::application_context_builder);
}
