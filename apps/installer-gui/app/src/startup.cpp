#include "startup.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "app_state.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/thread.hpp"

namespace velmorrane::installer {
namespace {

constexpr size_t STARTUP_STACK_BYTES = 8 * 1024 * 1024;

}  // namespace

std::optional<std::filesystem::path> program_resource_dir() {
  const auto program = base::executable_path();
  if (!program) return std::nullopt;
  const auto folder = program->parent_path();
  std::error_code ec;
  for (const auto& candidate : {folder.parent_path() / "Resources", folder / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// What a run leaves to the end of the process: a task may still be running
// when the event loop returns, so none of it is ever destroyed. Held in an
// object the compiler must keep, so it stays reachable rather than lost.
struct ProcessLifetime {
  AppState* state = nullptr;
  shell::InvokeHandler* commands = nullptr;
};
extern ProcessLifetime process_lifetime;
ProcessLifetime process_lifetime;

int run_installer(shell::Backend& backend, const ContextBuilder& build_context,
                  const CommandsBuilder& build_commands, self_hosted::EngineEnvironment engine) {
  ignore_sigpipe();

  // 1. The log comes first: every later step may log.
  if (auto s = logging::init_installer_logging(); !s) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    return 101;
  }

  // 2-6. State and command table. Both live until the process ends: a task
  // may still be running when the event loop returns.
  auto* state = process_lifetime.state = new AppState(std::move(engine));
  const auto* handler = process_lifetime.commands =
      new shell::InvokeHandler(build_commands(*state, backend.application()));
  auto setup_hook = [](shell::Application&) -> Status {
    logging::info(logging::TARGET_ROOT, "Installer UI starting", {{"version", INSTALLER_VERSION}});
    return {};
  };

  // 7. The context is built on a start-up thread with a large stack.
  std::optional<shell::AppContext> context;
  auto started = base::run_on_thread_with_stack(STARTUP_STACK_BYTES, "app-context", [&] {
    try {
      context = build_context();
    } catch (...) {
      context.reset();
    }
  });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
    logging::flush_installer_log();
    return 101;
  }
  if (!context) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    logging::flush_installer_log();
    return 101;
  }

  // 8. The event loop runs until the application ends.
  auto ran = backend.run(*context, *handler, setup_hook);
  logging::flush_installer_log();
  if (!ran) {
    std::fprintf(stderr, "error while running the application: %s\n", ran.error().c_str());
    return 1;
  }
  return *ran;
}

}  // namespace velmorrane::installer
