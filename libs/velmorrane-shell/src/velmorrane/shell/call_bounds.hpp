// The bounds of one page's calls and the texts a call past them is refused
// with: the bridge in the UI process and the web-process extension hold a
// call to the same ones and answer it the same way, whichever refuses it.
// The arguments are bounded as every request is (MAX_REQUEST_BYTES).
#pragma once

#include <cstddef>
#include <string>

#include "velmorrane/base/request_bounds.hpp"

namespace velmorrane::shell {

// A command name of at most this many bytes (UTF-8); its arguments as JSON
// text of at most MAX_REQUEST_BYTES.
inline constexpr std::size_t MAX_COMMAND_BYTES = 256;
// Calls of one document admitted by the UI process and not answered yet (a
// dialog the user has not answered, a command of the program's still
// running, a pop-up menu not shown yet). The page's own process sends no
// more than this many at once; the UI process refuses any past it all the
// same.
inline constexpr std::size_t MAX_CALLS_WAITING = 64;

inline constexpr const char* NAME_TOO_LONG = "invalid request: the command name is empty or too long";
inline std::string arguments_too_long() { return "invalid request: " + request_too_long(); }

}  // namespace velmorrane::shell
