// The explorer's start-up: the application context is built on a thread of
// its own with a large stack, then the shell runs the windows.
#pragma once

#include <cstddef>

#include "explorer/context.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::explorer {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Builds the context on the context thread and waits for it. Fails with
// "unable to create thread with 8MiB stack: {e}" when the thread cannot be
// started, or with the builder's failure.
Result<ApplicationContext> build_context_on_thread(shell::EmbeddedFileTable files, shell::RgbaImage icon);

// The whole start-up on `backend`; returns the exit status (101 after a
// failed start-up, the line saying why already on standard error).
int run_explorer(shell::Backend& backend);

}  // namespace velmorrane::explorer
