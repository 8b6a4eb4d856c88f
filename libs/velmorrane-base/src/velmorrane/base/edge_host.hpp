// The local edge's host name that both programs use when the user chose none:
// the installer writes it into the hosts file and the Caddyfile, the desktop
// app admits pages on it.
#pragma once

#include <string_view>

namespace velmorrane {

inline constexpr std::string_view DEFAULT_EDGE_HOSTNAME = "velmorrane.localhost";

// The edge's fixed port on 127.0.0.1.
inline constexpr unsigned short DEFAULT_EDGE_PORT = 35480;

}  // namespace velmorrane
