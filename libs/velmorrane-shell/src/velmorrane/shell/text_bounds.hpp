// How much of a page's text the program lays out itself: a page can hand it
// megabytes, and laying them out holds every window of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "velmorrane/base/text.hpp"

namespace velmorrane::shell {

// The first `characters` characters of `text` (UTF-8; a cut never splits
// one), followed by "…" when the text went on; any byte that does not start
// a well-formed sequence is replaced, as the toolkit shows only valid UTF-8.
inline std::string first_characters(std::string_view text, std::size_t characters) {
  std::size_t counted = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
    if (counted++ == characters) return to_valid_utf8(text.substr(0, at)) + "\u2026";
  }
  return to_valid_utf8(text);
}

}  // namespace velmorrane::shell
