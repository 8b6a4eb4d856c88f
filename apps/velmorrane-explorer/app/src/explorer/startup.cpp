#include "explorer/startup.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "explorer/thread_name.hpp"
#include "explorer/windows.hpp"

namespace velmorrane::explorer {
namespace {

struct ContextJob {
  shell::EmbeddedFileTable files;
  shell::RgbaImage icon;
  std::optional<Result<ApplicationContext>> result;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  name_this_thread("app-context");
  try {
    job->result.emplace(application_context_builder(std::move(job->files), std::move(job->icon)));
  } catch (const std::exception& e) {
    std::cerr << "application context thread aborted: " << e.what() << std::endl;
  }
  return nullptr;
}

std::optional<std::string> environment_bytes(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

Result<ApplicationContext> build_context_on_thread(shell::EmbeddedFileTable files, shell::RgbaImage icon) {
  ContextJob job{.files = std::move(files), .icon = std::move(icon), .result = std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  pthread_t thread;
  int started = pthread_create(&thread, &attributes, &build_context, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0)
    return fail("unable to create thread with 8MiB stack: " + std::string(std::strerror(started)));
  pthread_join(thread, nullptr);
  if (!job.result) return fail("creating the application context failed");
  return std::move(*job.result);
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
