// The installer's start-up order, shared by the program and the headless
// test tool: log, state, command table, application context, event loop.
// The command table comes from the caller, which keeps the table above the
// state it works on.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "self_hosted/environment.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::installer {

inline constexpr const char* INSTALLER_VERSION = "0.1.0";

struct AppState;

// Builds the application context; throws when it cannot.
using ContextBuilder = std::function<shell::AppContext()>;
// Builds the handler of the page's commands over the process's state; called
// once, and what it returns is kept until the process ends.
using CommandsBuilder = std::function<shell::InvokeHandler(AppState&, shell::Application&)>;

// The program's resource folder: "Resources" beside the program's folder in
// an application bundle, else "resources" beside the program (a build tree).
std::optional<std::filesystem::path> program_resource_dir();

// The context of the installer's window and embedded page.
shell::AppContext application_context_builder();

// Runs the installer on `backend` with the engine's environment and returns
// the program's exit status: 0 when the event loop ends normally, 101 when the
// context cannot be built or the log cannot be opened, 1 when the event loop
// fails.
int run_installer(shell::Backend& backend, const ContextBuilder& build_context,
                  const CommandsBuilder& build_commands, self_hosted::EngineEnvironment engine = {});

}  // namespace velmorrane::installer
