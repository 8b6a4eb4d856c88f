/*
 * Runs a caller's job on a pthread with a chosen stack size and blocks until it ends. The new
 * thread gets pointers into the caller's stack frame, which stay valid because the caller joins
 * before returning.
 */
#include "velmorrane/base/thread.hpp"

#include <pthread.h>

#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::base {
namespace {

struct ThreadJob {
  const char* name;
  const std::function<void()>* job;
};

void* run_job(void* data) {
  auto* job = static_cast<ThreadJob*>(data);
  name_this_thread(job->name);
  (*job->job)();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, const char* name, const std::function<void()>& job) {
  ThreadJob data{.name = name, .job = &job};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  int started = pthread_create(&thread, &attributes, &run_job, &data);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number instead of setting errno.
  if (started != 0) return fail(os_error_text(started));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace velmorrane::base
