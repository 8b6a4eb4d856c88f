// velmorrane-installer-gui
#include "commands/commands.hpp"
#include "startup.hpp"
#include "velmorrane/shell/webview.hpp"

int main() {
  // The backend is owned here for the whole run; run_installer borrows it, and its return value
  // becomes the exit code.
  auto backend = velmorrane::shell::make_window_backend(velmorrane::installer::program_resource_dir());
  return velmorrane::installer::run_installer(*backend, &velmorrane::installer::application_context_builder,
                                              &velmorrane::installer::command_handler);
}
