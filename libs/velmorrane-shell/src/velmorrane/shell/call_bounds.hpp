// The bounds of one page's calls and the texts a call past them is refused
// with: the bridge in the UI process and the web-process extension hold a
// call to the same ones and answer it the same way, whichever refuses it.
#pragma once

#include <cstddef>

namespace velmorrane::shell {

// A command name of at most this many bytes (UTF-8), and arguments of at
// most this many as JSON text.
inline constexpr std::size_t MAX_COMMAND_BYTES = 256;
inline constexpr std::size_t MAX_ARGUMENT_BYTES = 1024 * 1024;
// Calls of one document admitted and not answered yet (a dialog the user has
// not answered, a command of the program's still running, a pop-up menu not
// shown yet): a page that does not wait for its answers gets no more.
inline constexpr std::size_t MAX_CALLS_WAITING = 64;

inline constexpr const char* NAME_TOO_LONG = "invalid request: the command name is empty or too long";
// The text names the bound: the two change together.
inline constexpr const char* ARGUMENTS_TOO_LONG = "invalid request: request longer than 1048576 bytes";
static_assert(MAX_ARGUMENT_BYTES == 1048576);

}  // namespace velmorrane::shell
