/*
 * Answers the page with the installer log's text, or with the error from reading it.
 */
#include "commands/command_bodies.hpp"
#include "support/logging.hpp"

namespace velmorrane::installer::commands {

Reply read_installer_log() {
  auto text = logging::read_installer_log();
  if (!text) return text.take_error();
  return Json(*text);
}

}  // namespace velmorrane::installer::commands
