// The installer's start-up order, shared by the program and the headless
// test tool: log, state, command table, application context, event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "self_hosted/environment.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::installer {

inline constexpr const char* INSTALLER_VERSION = "0.1.0";

// Builds the application context; throws when it cannot.
using ContextBuilder = std::function<shell::AppContext()>;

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
                  self_hosted::EngineEnvironment engine = {});

}  // namespace velmorrane::installer
