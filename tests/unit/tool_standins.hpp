// Test scaffolding for engine code that runs system tools: the engine's
// system paths set for one test, and small shell scripts that stand in for
// the tools.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "process_test_support.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/atomic_file.hpp"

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

// An executable /bin/sh script with the given body.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  ASSERT_TRUE(write_file_atomic_mode(path, "#!/bin/sh\n" + body + "\n", 0755).ok());
}

// The file's text, or "" when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  return text ? *text : std::string();
}

}  // namespace velmorrane::testing
