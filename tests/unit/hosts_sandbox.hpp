// A throw-away system root for tests of the hosts file: every system path of
// `paths()` points into it, the osascript stand-in sits at its usr/bin/osascript, and
// TMPDIR names a folder inside it. Folder names carry quotes, "$", backticks,
// backslashes and spaces so that any quoting slip on the way to the shell
// shows up as a failed copy.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process_test_support.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::testing {

inline constexpr const char* AWKWARD_NAME = "a b 'q' $HOME `id` \"d\" \\e";

class HostsSandbox {
 public:
  HostsSandbox() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string("velm-") + AWKWARD_NAME + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
    paths_ = self_hosted::SystemPaths::under(root_);
    std::filesystem::create_directories(paths_.hosts_file.parent_path());
    // Closed to other accounts whatever the umask: the hosts write refuses a
    // folder that others may write.
    std::filesystem::permissions(paths_.hosts_file.parent_path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(paths_.osascript.parent_path());
    std::filesystem::create_symlink(std::filesystem::path(VELMORRANE_SOURCE_DIR) / "tests/standins/osascript",
                                    paths_.osascript);
    temp_dir_ = root_ / (std::string("tmp ") + AWKWARD_NAME);
    std::filesystem::create_directories(temp_dir_);
    // Likewise for the staged text's folder.
    std::filesystem::permissions(temp_dir_, std::filesystem::perms(0755));
    tmpdir_.emplace("TMPDIR", temp_dir_.string());
  }
  ~HostsSandbox() {
    tmpdir_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  HostsSandbox(const HostsSandbox&) = delete;
  HostsSandbox& operator=(const HostsSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& temp_dir() const { return temp_dir_; }
  const self_hosted::SystemPaths& paths() const { return paths_; }

  void write_hosts(std::string_view text) const {
    ASSERT_TRUE(write_file_atomic(paths_.hosts_file, text).ok());
  }
  std::string hosts() const {
    auto text = read_file(paths_.hosts_file);
    return text ? *text : "<unreadable: " + text.error() + ">";
  }
  // Whatever is left in the temporary folder (staging copies).
  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp_dir_)) names.push_back(e.path().filename());
    return names;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path temp_dir_;
  self_hosted::SystemPaths paths_;
  std::optional<ScopedEnv> tmpdir_;
};

}  // namespace velmorrane::testing
