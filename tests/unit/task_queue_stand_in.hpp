// A stand-in for a main loop: tasks handed over from any thread, run when the
// test drains the queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace velmorrane::testing {

class TaskQueue {
 public:
  void push(std::function<void()> task) {
    {
      std::lock_guard lock(m_);
      tasks_.push_back(std::move(task));
    }
    pushed_.notify_all();
  }
  // Runs tasks until none is left, including those pushed meanwhile.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(m_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  // Drains as each task arrives until `done` holds; false if it still does
  // not after `limit`. The limit only keeps a broken build from hanging.
  template <class Done>
  bool drain_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      drain();
      if (done()) return true;
      std::unique_lock lock(m_);
      if (!pushed_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
    }
  }

 private:
  std::mutex m_;
  std::condition_variable pushed_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace velmorrane::testing
