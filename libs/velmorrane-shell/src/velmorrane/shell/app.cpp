/*
 * Builds the messages for rejected commands and gives Application its default behaviour: a backend
 * that doesn't override the window methods reports failure, or no window, instead of acting.
 */
#include "velmorrane/shell/app.hpp"

#include <thread>

namespace velmorrane::shell {

std::string command_not_found_message(const std::string& command) {
  return "Command " + command + " not found";
}

std::string invalid_args_message(const std::string& command, const std::string& key,
                                 const std::string& error) {
  return "invalid args `" + key + "` for command `" + command + "`: " + error;
}

void Application::exit_after(int status, std::chrono::milliseconds delay) {
  // The detached thread keeps a bare `this`, so the application must outlive the delay. `exit` is
  // the virtual member, not the C library's function.
  std::thread([this, status, delay] {
    std::this_thread::sleep_for(delay);
    exit(status);
  }).detach();
}

Status Application::open_window(const WindowConfig& window) {
  return fail("this application cannot open the window " + window.label);
}

void Application::show_inspector(const std::string& /*label*/) {}

bool Application::has_window(const std::string& /*label*/) const { return false; }

Status Application::focus_window(const std::string& label) { return fail("no window labelled " + label); }

}  // namespace velmorrane::shell
