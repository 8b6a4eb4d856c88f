// The shared asynchronous runtime: a pool of worker threads for command tasks
// and a separate pool for blocking work (the installation).
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "velmorrane/base/result.hpp"

namespace velmorrane::installer {

class Runtime {
 public:
  static Runtime& shared();

  Runtime(unsigned task_threads, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `job` on a task worker. Nobody waits for it.
  void spawn(std::function<void()> job);

  // Runs `job` on the blocking pool and hands back its result. An exception
  // that escapes the job becomes the message "Install task failed: <what>"
  // style text supplied by `describe_failure`.
  template <class T>
  std::future<Result<T>> spawn_blocking(std::function<Result<T>()> job);

 private:
  void post_blocking(std::function<void()> job);
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

// Text for an exception that ended a job.
std::string describe_exception(std::exception_ptr error);

// Runs `job` on the blocking pool and waits for its result. A job that ends
// abnormally gives `failure_prefix` followed by the description of how it
// ended.
template <class T>
Result<T> run_blocking(Runtime& runtime, std::function<Result<T>()> job, const std::string& failure_prefix) {
  auto pending = runtime.spawn_blocking<T>(std::move(job));
  try {
    return pending.get();
  } catch (...) {
    return fail(failure_prefix + describe_exception(std::current_exception()));
  }
}

template <class T>
std::future<Result<T>> Runtime::spawn_blocking(std::function<Result<T>()> job) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  post_blocking([promise, job = std::move(job)]() mutable {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future;
}

}  // namespace velmorrane::installer
