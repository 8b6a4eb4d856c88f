// Where the home server's local edge listens, from the installer's profile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "velmorrane/base/result.hpp"

namespace velmorrane::explorer {

// The profile is a few hundred bytes; anything far larger is not one of ours.
inline constexpr std::size_t MAX_PROFILE_BYTES = 1024 * 1024;

// `home` is HOME's raw bytes, absent when the variable is not set. Yields
// "http://127.0.0.1:<port>/" (port 80 left out) or the sentence the error page
// shows.
Result<std::string> edge_url_from_home(const std::optional<std::string>& home);

// The same for this process's HOME.
Result<std::string> load_client_edge_url();

}  // namespace velmorrane::explorer
