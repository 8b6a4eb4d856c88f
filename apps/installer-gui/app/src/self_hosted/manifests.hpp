// The installation's records: the install context, the stored profile and
// the gateway configuration, and the install root's layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::uint16_t POSTGRES_PORT = 35432;
inline constexpr std::uint16_t GATEWAY_BIND_PORT = 38080;
inline constexpr std::uint16_t EDGE_PUBLIC_PORT = 35480;

// The parameters of one installation.
struct InstallContext {
  std::filesystem::path install_root;
  std::filesystem::path postgres_data_dir;
  std::string edge_hostname;
  std::string hosting_topology = "self_hosted";
  std::string mesh_mode = "private_hardware";
  std::string platform = "macos";
  std::optional<std::string> custom_pds_url;
  std::uint16_t postgres_port = POSTGRES_PORT;
  std::uint16_t gateway_bind_port = GATEWAY_BIND_PORT;
  std::uint16_t edge_public_port = EDGE_PUBLIC_PORT;
  PdsProvider pds_provider = PdsProvider::Bluesky;
};

}  // namespace velmorrane::self_hosted
