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
  // that escapes the job becomes a failure: `failure_prefix` followed by the
  // exception's description.
  template <class T>
  std::future<Result<T>> spawn_blocking(std::function<Result<T>()> job, std::string failure_prefix);

 private:
  void post_blocking(std::function<void()> job);
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

// Text for the exception being handled. Call it only inside a catch block,
// on the thread that caught the exception.
std::string describe_current_exception();

// Runs `job` on the blocking pool and waits for its result. A job that ends
// abnormally gives `failure_prefix` followed by the description of how it
// ended.
template <class T>
Result<T> run_blocking(Runtime& runtime, std::function<Result<T>()> job, const std::string& failure_prefix) {
  return runtime.spawn_blocking<T>(std::move(job), failure_prefix).get();
}

template <class T>
std::future<Result<T>> Runtime::spawn_blocking(std::function<Result<T>()> job, std::string failure_prefix) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  post_blocking([promise, job = std::move(job), failure_prefix = std::move(failure_prefix)]() mutable {
    // The exception becomes text on the thread that caught it: only a plain
    // value crosses to the waiting thread, never the exception object, whose
    // shared ownership the last holder would free under the reader.
    promise->set_value([&]() -> Result<T> {
      try {
        return job();
      } catch (...) {
        return fail(failure_prefix + describe_current_exception());
      }
    }());
  });
  return future;
}

}  // namespace velmorrane::installer
