// The command table: the 21 names the page may call, their arguments and
// where each one runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::installer {

enum class RunsOn { Inline, Task };

struct CommandInfo {
  std::string name;
  RunsOn runs_on;
};

class Runtime;

// Every command in table order.
const std::vector<CommandInfo>& command_table();

// The dispatcher: recognises the name, decodes the arguments and starts the
// body (on the calling thread for inline commands, on the runtime for tasks).
// Returns false for a name that is not in the table.
class CommandDispatcher {
 public:
  CommandDispatcher(AppState& state, shell::Application& app) : state_(state), app_(app) {}

  bool invoke(const shell::Invocation& call, const shell::Responder& respond);

 private:
  AppState& state_;
  shell::Application& app_;
};

// The dispatcher over `state` and `app` as the shell's handler of the page's
// calls. The dispatcher is never destroyed: a task may still be running when
// the event loop returns.
shell::InvokeHandler command_handler(AppState& state, shell::Application& app);

// Runs a task's body on the runtime and sends its one reply: the body's
// result, or the description of an exception that escaped it.
void spawn_task_with_reply(Runtime& runtime, std::function<Result<Json>()> body, shell::Responder respond);

}  // namespace velmorrane::installer
