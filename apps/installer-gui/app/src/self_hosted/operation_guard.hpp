// Operations that change the installation (install, removal, the system
// package phase, rewriting and reloading the configuration) must never
// overlap: two of them at once would fight over the same files, cluster and
// background services. One slot admits one at a time; a second caller is
// turned away at once instead of waiting behind a long install. The slot is
// held in this process and, through a record lock on a file beside the
// install root, against every other installer process of the same home.
#pragma once

#include <filesystem>
#include <string_view>

#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::string_view OPERATION_BUSY_MESSAGE =
    "Another installation task is still running. Wait for it to finish, then try again.";

// The lock file of the installation in `install_root`: beside it, so that a
// purge of the install root leaves it alone ("~/.velmorrane.lock").
std::filesystem::path operation_lock_path(const std::filesystem::path& install_root);

// Holds the slot until destroyed; may be moved to the thread that does the
// work and released there.
class OperationGuard {
 public:
  OperationGuard(OperationGuard&& other) noexcept;
  OperationGuard& operator=(OperationGuard&& other) noexcept;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  ~OperationGuard();

 private:
  friend Result<OperationGuard> try_begin_operation();
  explicit OperationGuard(int lock_fd) : held_(true), lock_fd_(lock_fd) {}
  void release();
  bool held_;
  // The locked file, or -1 when there is no home to put it in.
  int lock_fd_;
};

// The slot, or OPERATION_BUSY_MESSAGE when another operation holds it, in
// this process or in another one on the same home. Without HOME (or its
// folder) only this process is guarded; a lock file that cannot be made
// otherwise fails the call.
Result<OperationGuard> try_begin_operation();

}  // namespace velmorrane::self_hosted
