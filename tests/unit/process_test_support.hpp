// Helpers shared by the unit tests: private temporary folders, files that
// stand where a program expects one of its own, environment variables set for
// one test, and the test tools started as child processes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmorrane/base/process.hpp"

namespace velmorrane::testing {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmorrane-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A FIFO at `path`: opening it, or reading it, waits for the other side.
inline void make_fifo(const std::filesystem::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A file that says it holds `size` bytes ("{}" and then zeros) but takes no
// room on the disk.
inline void make_sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
  {
    std::FILE* file = std::fopen(path.c_str(), "wx");
    ASSERT_NE(file, nullptr) << path;
    std::fputs("{}", file);
    std::fclose(file);
  }
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
}

// Something a program may find where it expects one of its own small files,
// and the end of the message its bounded reader answers with.
struct HostileFile {
  std::string name;
  std::function<void(const std::filesystem::path&)> make;
  std::string fault;
};

// A FIFO (which would hold a blocking open or read) and a sparse file of
// 2.5 GB (which would be read into memory whole), for a reader bounded at
// `max_bytes`.
inline std::vector<HostileFile> fifo_and_huge_file(std::size_t max_bytes) {
  return {
      {"a FIFO", make_fifo, "not a regular file"},
      {"a sparse file of 2.5 GB",
       [](const std::filesystem::path& p) { make_sparse_file(p, 2'500'000'000ull); },
       "file is larger than " + std::to_string(max_bytes) + " bytes"},
  };
}

// Sets (or with nullopt removes) an environment variable until the end of
// the scope. Each test runs in a process of its own, so this never races.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs a test tool to its end. The log variables of the test run itself never
// leak into the child; `env` adds the ones a test wants.
inline ProcessOutput run_tool(const std::string& program, std::vector<std::string> args,
                              const std::string& input, EnvChanges env) {
  EnvChanges all = {{"VELMORRANE_LOG", std::nullopt}, {"VELMORRANE_INSTALLER_LOG_STDERR", std::nullopt}};
  all.insert(all.end(), env.begin(), env.end());
  ProcessSpec req{program, std::move(args), std::move(all), std::nullopt, input, std::nullopt};
  auto out = run_process(req);
  if (!out) ADD_FAILURE() << "cannot start " << program << ": " << out.error();
  return out ? *out : ProcessOutput{};
}

}  // namespace velmorrane::testing
