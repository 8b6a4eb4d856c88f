/*
 * Keeps two thread pools apart, so that long blocking jobs cannot use up the workers that run
 * command tasks. Both spawn and post_blocking only queue a job and return at once.
 */
#include "runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <thread>

namespace velmorrane::installer {

struct Runtime::Pools {
  Pools(unsigned tasks, unsigned blocking) : task_pool(tasks), blocking_pool(blocking) {}
  asio::thread_pool task_pool;
  asio::thread_pool blocking_pool;
};

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads, blocking_threads)) {}

Runtime::~Runtime() {
  // Tasks are joined first, while the blocking pool still runs, so a task waiting for a blocking
  // job can finish.
  pools_->task_pool.join();
  pools_->blocking_pool.join();
}

Runtime& Runtime::shared() {
  // Never destroyed: tasks may still run when main returns, and the process
  // ends them with it.
  static Runtime* runtime = [] {
    // The core count may be reported as 0, which gives 2 workers; 8 cores give 8.
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    return new Runtime(n, 4);
  }();
  return *runtime;
}

void Runtime::spawn(std::function<void()> job) { asio::post(pools_->task_pool, std::move(job)); }

void Runtime::post_blocking(std::function<void()> job) { asio::post(pools_->blocking_pool, std::move(job)); }

std::string describe_current_exception() {
  try {
    // Rethrows the exception being handled to learn its type; with none active this would end the
    // process.
    throw;
  } catch (const std::exception& e) {
    return std::string("the task stopped on an error: ") + e.what();
  } catch (...) {
    return "the task stopped on an unknown error";
  }
}

}  // namespace velmorrane::installer
