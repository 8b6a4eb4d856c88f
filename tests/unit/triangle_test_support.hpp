// Shared fixtures of the triangle tests: a temporary folder, a scoped
// environment variable and a setup with fixed keys and secrets.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "triangle/triangle.hpp"

#include "process_test_support.hpp"

namespace velmorrane::installer::testing {

using velmorrane::testing::ScopedEnv;
using velmorrane::testing::TempDir;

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
