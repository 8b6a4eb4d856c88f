#include "velmorrane/shell/app.hpp"

namespace velmorrane::shell {

std::string command_not_found_message(const std::string& command) {
  return "command " + command + " not found";
}

std::string invalid_args_message(const std::string& command, const std::string& key,
                                 const std::string& error) {
  return "invalid args `" + key + "` for command `" + command + "`: " + error;
}

}  // namespace velmorrane::shell
