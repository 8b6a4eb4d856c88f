#include "velmorrane/shell/text_bounds.hpp"

#include "velmorrane/base/text.hpp"

namespace velmorrane::shell {

std::string bounded_text(std::string_view text, std::size_t most) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A continuation byte belongs to the character before it.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == most) return to_valid_utf8(text.substr(0, i)) + "\u2026";
  }
  return to_valid_utf8(text);
}

}  // namespace velmorrane::shell
