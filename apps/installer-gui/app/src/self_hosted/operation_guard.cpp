#include "self_hosted/operation_guard.hpp"

#include <atomic>
#include <string>

namespace velmorrane::self_hosted {
namespace {

// An atomic flag rather than a mutex: the slot is often taken on a command's
// thread and given back on the worker that ran the installation.
std::atomic<bool> slot_taken{false};

}  // namespace

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
  if (this != &other) {
    release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

OperationGuard::~OperationGuard() { release(); }

void OperationGuard::release() {
  if (held_) slot_taken.store(false, std::memory_order_release);
  held_ = false;
}

Result<OperationGuard> try_begin_operation() {
  bool expected = false;
  if (!slot_taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return fail(std::string(OPERATION_BUSY_MESSAGE));
  return OperationGuard();
}

}  // namespace velmorrane::self_hosted
