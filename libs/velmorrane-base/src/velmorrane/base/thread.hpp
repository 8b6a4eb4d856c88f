// A job on a thread of its own with a stack of a chosen size, waited for.
#pragma once

#include <cstddef>
#include <functional>

#include "velmorrane/base/result.hpp"

namespace velmorrane::base {

// Runs `job` on a new thread named `name` (where the system keeps thread
// names) with a stack of `stack_bytes`, and waits for it to end. Fails with
// the system's description of the error when the thread cannot be started;
// what `job` throws stays on its thread and ends the process there.
Status run_on_thread_with_stack(std::size_t stack_bytes, const char* name, const std::function<void()>& job);

// Names the calling thread, so it can be told apart in a debugger.
void name_this_thread(const char* name);

}  // namespace velmorrane::base
