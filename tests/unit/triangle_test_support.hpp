// Shared fixtures of the triangle tests: a temporary folder, a scoped
// environment variable and a setup with fixed keys and secrets.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "triangle.hpp"

namespace velmorrane::installer::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmorrane-triangle-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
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

// Sets (or with nullopt removes) a variable and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

inline DeviceIdentity fixed_identity(std::string name, std::string peer_id, std::string ip,
                                     std::string type) {
  std::string key = "key-of-" + peer_id;
  return DeviceIdentity{std::move(name), std::move(peer_id), std::move(key), std::move(ip), std::move(type)};
}

// Three devices with readable stand-in ids; the manifest code never looks
// inside keys or ids.
inline TriangleSetup fixed_setup() {
  TriangleSetup setup;
  setup.identities = {fixed_identity("Mac", "peer-a", "100.64.0.1", "mac"),
                      fixed_identity("Windows PC", "peer-b", "  100.64.0.2 ", "windows"),
                      fixed_identity("Motorola Razr", "peer-c", "", "android")};
  setup.swarm_master_secret_hex = std::string(64, 'a');
  setup.jwt_secret_hex = std::string(64, 'b');
  return setup;
}

}  // namespace velmorrane::installer::testing
