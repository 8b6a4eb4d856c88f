// The installer with its window driven by the test scripts (never shipped):
// the same start-up as velmorrane-installer-gui, plus the script driver.
#include "commands/commands.hpp"
#include "startup.hpp"
#include "window_driver.hpp"

int main() {
  auto backend = velmorrane::shell::make_window_backend(velmorrane::installer::program_resource_dir());
  velmorrane::testing::drive_from_stdin(*backend);
  return velmorrane::installer::run_installer(*backend, &velmorrane::installer::application_context_builder,
                                              &velmorrane::installer::command_handler);
}
