// Waits until the started services really answer: PostgreSQL's TCP port,
// then the edge's health endpoint (which needs the gateway and the database
// behind it). Both block the calling thread and poll until a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::uint64_t POSTGRES_WAIT_SECONDS = 45;
inline constexpr std::uint64_t EDGE_HEALTH_WAIT_SECONDS = 90;

struct TcpPolling {
  std::chrono::milliseconds interval = std::chrono::seconds(1);
  std::chrono::milliseconds attempt_timeout = std::chrono::seconds(1);
};

struct HealthPolling {
  std::chrono::milliseconds interval = std::chrono::seconds(2);
  // Keeps a server that accepts but never answers from holding the wait far
  // beyond its deadline.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(2);
  std::chrono::milliseconds attempt_timeout = std::chrono::seconds(5);
};

// Succeeds once a TCP connection to host:port opens. `host` must be an IP
// address literal; names are not resolved. The time-out message is meant for
// PostgreSQL whatever the address.
Status wait_for_tcp(const std::string& host, std::uint16_t port,
                    std::uint64_t limit_seconds = POSTGRES_WAIT_SECONDS, TcpPolling polling = {});

// Succeeds once a GET of `url` answers 200; any other answer, or none, is
// remembered as the last outcome for the time-out message.
Status wait_for_edge_health(const std::string& url, std::uint64_t limit_seconds = EDGE_HEALTH_WAIT_SECONDS,
                            HealthPolling polling = {});

}  // namespace velmorrane::self_hosted
