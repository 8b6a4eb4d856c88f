// A stand-in for a main loop: tasks handed over from any thread, run when the
// test drains the queue.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace velmorrane::testing {

class TaskQueue {
 public:
  void push(std::function<void()> task) {
    std::lock_guard lock(m_);
    tasks_.push_back(std::move(task));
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

 private:
  std::mutex m_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace velmorrane::testing
