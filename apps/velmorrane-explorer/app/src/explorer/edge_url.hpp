// Where the home server's local edge listens, from the installer's profile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::explorer {

using velmorrane::MAX_RECORD_BYTES;

// `home` is HOME's raw bytes, absent when the variable is not set. Yields
// "http://127.0.0.1:<port>/" (port 80 left out) or the sentence the error page
// shows.
Result<std::string> edge_url_from_home(const std::optional<std::string>& home);

// The same for this process's HOME.
Result<std::string> load_client_edge_url();

}  // namespace velmorrane::explorer
