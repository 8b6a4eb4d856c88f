// Devices of the user's tailnet, as the Tailscale app on this Mac reports
// them through its local interface on the loopback address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "triangle/triangle.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::installer::tailscale {

// The local interface's port and password. The password is a credential:
// it is never logged.
struct LocalApiCredentials {
  std::uint16_t port = 0;
  std::string password;
};

struct ClientLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(3);
  std::chrono::milliseconds total_timeout = std::chrono::seconds(15);
  // A status reply is a few kilobytes per device.
  std::size_t max_reply_bytes = 8 * 1024 * 1024;
};

inline constexpr std::string_view NOT_RUNNING_MESSAGE =
    "Tailscale is not running. Please open Tailscale and connect to your tailnet.";

// Finds the credentials file "sameuserproof-<port>-<password>" in the
// Tailscale app's group container under HOME.
Result<LocalApiCredentials> macos_tailscale_port_and_password();

// The devices of a status reply: this Mac first, then every peer with an
// address. Fails with "unable to parse json" for a body of another form.
Result<std::vector<Device>> devices_from_status(std::string_view body);

// One status request to 127.0.0.1 on the credentials' port. Fails with
// "Tailscale API error: " and what went wrong.
Result<std::vector<Device>> query_status(const LocalApiCredentials& credentials,
                                         const ClientLimits& limits = {});

// The device kind for the OS member of a peer record.
std::string device_type_for_os(std::string_view os);

}  // namespace velmorrane::installer::tailscale
