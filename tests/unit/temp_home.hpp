// Test scaffolding for engine code that reads HOME, PATH and the system
// paths: a private temporary folder, environment changes undone at the end of
// the test, and small shell scripts that stand in for system tools.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::testing {

// A folder of its own under the temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmorrane-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullopt unsets) one environment variable until the end of
// the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : name_(name), old_(env_var(name)) {
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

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

inline std::string read_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  return text ? *text : std::string();
}

}  // namespace velmorrane::testing
