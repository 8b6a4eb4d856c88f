// Operations that change the installation (install, removal, the system
// package phase, rewriting and reloading the configuration) must never
// overlap: two of them at once would fight over the same files, cluster and
// background services. One process-wide slot admits one at a time; a second
// caller is turned away at once instead of waiting behind a long install.
#pragma once

#include <string_view>

#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::string_view OPERATION_BUSY_MESSAGE =
    "Another installation task is still running. Wait for it to finish, then try again.";

// Holds the slot until destroyed; may be moved to the thread that does the
// work and released there.
class OperationGuard {
 public:
  OperationGuard(OperationGuard&& other) noexcept : held_(other.held_) { other.held_ = false; }
  OperationGuard& operator=(OperationGuard&& other) noexcept;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  ~OperationGuard();

 private:
  friend Result<OperationGuard> try_begin_operation();
  OperationGuard() : held_(true) {}
  void release();
  bool held_;
};

// The slot, or OPERATION_BUSY_MESSAGE when another operation holds it.
Result<OperationGuard> try_begin_operation();

}  // namespace velmorrane::self_hosted
