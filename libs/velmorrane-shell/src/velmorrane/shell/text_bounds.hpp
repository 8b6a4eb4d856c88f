// What the program lays out of a page's text. A page can hand the program
// text of any length (a title attribute, a dialog's message), and laying
// out megabytes of it keeps the program's own process, and so every
// window, busy for as long as that takes: only its start is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmorrane::shell {

// The characters of a page's tooltip the program shows.
inline constexpr std::size_t LONGEST_TOOLTIP = 1000;
// The characters of a pop-up's title the program shows, when a page's
// request gave it (the explorer takes it from the address).
inline constexpr std::size_t LONGEST_WINDOW_TITLE = 1000;
// The characters of a script dialog's message, and of a prompt's default
// value, the program shows.
inline constexpr std::size_t LONGEST_DIALOG_TEXT = 10'000;

// The first `most` characters of `text`, cut between characters, with "…"
// after them when more followed; the whole text when it is no longer. A
// character starts at each byte that is no UTF-8 continuation byte, and
// bytes of no well-formed sequence come back as U+FFFD. Reads no further
// into `text` than it keeps.
std::string bounded_text(std::string_view text, std::size_t most);

}  // namespace velmorrane::shell
