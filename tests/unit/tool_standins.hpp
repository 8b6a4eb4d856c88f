// The engine's system paths set for one test, for tests that point them at
// stand-in tools in a scratch folder.
#pragma once

#include <utility>

#include "engine_scratch.hpp"
#include "self_hosted/platform.hpp"

namespace velmorrane::testing {

// The engine's system paths until the end of the scope.
class ScopedSystemPaths {
 public:
  explicit ScopedSystemPaths(self_hosted::SystemPaths paths) : old_(self_hosted::system_paths()) {
    self_hosted::set_system_paths(std::move(paths));
  }
  ~ScopedSystemPaths() { self_hosted::set_system_paths(old_); }
  ScopedSystemPaths(const ScopedSystemPaths&) = delete;
  ScopedSystemPaths& operator=(const ScopedSystemPaths&) = delete;

 private:
  self_hosted::SystemPaths old_;
};

}  // namespace velmorrane::testing
