// Helpers for tests that lay out an install root in a temporary folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "self_hosted/manifests.hpp"
#include "triangle_test_support.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::test_support {

using installer::testing::TempDir;

// A failed read is recorded without ending the test, which goes on with an empty string.
inline std::string read_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  EXPECT_TRUE(text.ok()) << path;
  return text.ok() ? *text : std::string();
}

// A failed ASSERT leaves just this helper, so the caller carries on after it.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, text).ok()) << path;
}

// Drops the file type and keeps the permission, setuid, setgid and sticky bits: st_mode 0100600
// gives 0600. A link reports its target's mode, since stat follows links.
inline mode_t file_mode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

inline std::filesystem::path golden_path(std::string_view name) {
  return std::filesystem::path(VELMORRANE_SOURCE_DIR) / "tests" / "golden" / "manifests" / name;
}

// The context a new installation in `root` gets.
inline self_hosted::InstallContext new_install_context(const std::filesystem::path& root,
                                                       std::string edge_hostname = "velmorrane.localhost") {
  // Fields not set below keep InstallContext's own defaults.
  self_hosted::InstallContext c;
  c.install_root = root;
  c.postgres_data_dir = root / "postgres";
  c.edge_hostname = std::move(edge_hostname);
  return c;
}

}  // namespace velmorrane::test_support
