// The installer's process-wide state: the engine's environment, fixed at
// start-up, and four values, each behind its own lock. Every access copies,
// replaces or changes one value and lets go at once; no lock is held across
// file, process or network work, and never two at once.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "self_hosted/environment.hpp"
#include "self_hosted/pds_provider.hpp"
#include "triangle/triangle.hpp"

namespace velmorrane::installer {

// A value behind a lock of its own.
template <class T>
class Locked {
 public:
  explicit Locked(T initial) : value_(std::move(initial)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `fn` on the value under the lock; `fn` must not block.
  template <class Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

struct AppState {
  explicit AppState(self_hosted::EngineEnvironment engine_environment = {});

  const self_hosted::EngineEnvironment engine;
  Locked<std::optional<TriangleSetup>> triangle;
  Locked<std::string> edge_hostname;
  Locked<self_hosted::PdsProvider> pds_provider;
  Locked<std::optional<std::string>> custom_pds_url;
};

}  // namespace velmorrane::installer
