/*
 * Builds the context on its own thread, then hands it to the backend together with the set-up hook
 * that opens the first window. Failures from the context, the hook and the backend each end as a
 * line on standard error and status 101; otherwise the backend's own status is returned.
 */
#include "explorer/startup.hpp"

#include <cstdlib>
#include <iostream>

#include "explorer/windows.hpp"
#include "velmorrane/base/thread.hpp"

namespace velmorrane::explorer {
namespace {

std::optional<std::string> environment_bytes(const char* name) {
  const char* value = std::getenv(name);
  // Null is tested first because a std::string cannot be built from it; a variable set to nothing
  // stays distinct from an unset one.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

Result<ApplicationContext> build_context_on_thread(shell::EmbeddedFileTable files, shell::RgbaImage icon) {
  // Filled by reference from the other thread; it stays empty if the builder throws, which is told
  // apart below from an error the builder returns.
  std::optional<Result<ApplicationContext>> result;
  auto started = base::run_on_thread_with_stack(CONTEXT_THREAD_STACK, "app-context", [&] {
    try {
      result.emplace(application_context_builder(std::move(files), std::move(icon)));
    } catch (const std::exception& e) {
      std::cerr << "application context thread aborted: " << e.what() << std::endl;
    }
  });
  if (!started) return fail("unable to create thread with 8MiB stack: " + started.error());
  if (!result) return fail("creating the application context failed");
  return std::move(*result);
}

int run_explorer(shell::Backend& backend) {
  auto context = build_context_on_thread(embedded_page_files(), default_window_icon());
  if (!context) {
    std::cerr << context.error() << std::endl;
    return 101;
  }
  std::optional<std::string> hook_failure;
  auto setup = [&](shell::Application& app) -> Status {
    auto done = setup_explorer_windows(app, environment_bytes("VELMORRANE_DEVTOOLS"));
    if (!done) hook_failure = done.error();
    return done;
  };
  // The explorer offers its pages no commands of its own.
  auto no_commands = [](const shell::Invocation&, shell::Responder) { return false; };
  auto status = backend.run(context->shell, no_commands, setup);
  // Tested before `status`, so a failed hook is reported once, in its own words, whatever the
  // backend returned.
  if (hook_failure) {
    std::cerr << "Failed to setup app: error encountered during setup hook: " << *hook_failure << std::endl;
    return 101;
  }
  if (!status) {
    std::cerr << "error while running Velmorrane: " << status.error() << std::endl;
    return 101;
  }
  return *status;
}

}  // namespace velmorrane::explorer
