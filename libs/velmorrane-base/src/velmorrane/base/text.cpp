/*
 * Text helpers that work on bytes and do not depend on the locale. UTF-8 is read in two layers:
 * decode goes by the lead byte and the length, and well_formed_length adds the checks that make it
 * strict. trim needs only the first, while is_valid_utf8 and to_valid_utf8 use the second.
 * utf8_prefix returns a view into the caller's text, which must outlive it.
 */
#include "velmorrane/base/text.hpp"

#include <algorithm>
#include <cstdint>

namespace velmorrane {
namespace {

// Decodes one UTF-8 code point at `i`; returns its length, 0 when malformed.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The top bits of the lead byte give the length: 0xC3 is 110 00011, so 2. A continuation byte in
  // this place, or 0xF8 and above, gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits, its top two unchecked: 0xC3 0xA9 gives 3, then 3 * 64 + 41 =
  // 233, U+00E9.
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// The White_Space property.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    size_t len = decode(text, begin, cp);
    if (len == 0 || !is_space(cp)) break;
    begin += len;
  }
  // `end` stays just past the last character that is no space, so inner spaces survive: " a b "
  // has begin 1 and end 4. Text of spaces alone leaves both at its size, and the result is empty.
  size_t end = begin;
  size_t i = begin;
  while (i < text.size()) {
    char32_t cp;
    size_t len = decode(text, i, cp);
    // A malformed byte counts as one character that is no space, so it is kept.
    if (len == 0) len = 1, cp = 0;
    i += len;
    if (!is_space(cp)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

namespace {

// The length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
size_t well_formed_length(std::string_view text, size_t i) {
  char32_t cp = 0;
  size_t len = decode(text, i, cp);
  if (len == 0) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  // Indexed by length, this refuses overlong forms: 0xC0 0x80 decodes to 0 in two bytes, below
  // 0x80. Surrogates and values past U+10FFFF are refused as well.
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = well_formed_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[cut] is the first byte left out, and exists because the text is longer than max_bytes.
  // For 61 C3 A9 and a bound of 2 it is A9, so the cut moves back to 1 and only "a" remains.
  std::size_t cut = max_bytes;
  // A continuation byte (10xxxxxx) would be cut from the start of its character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = well_formed_length(text, i);
    if (len == 0) {
      // U+FFFD stands in for one bad byte, and reading resumes at the very next one, so a good
      // character after a broken sequence is kept.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A closing line break starts no further line: "a\n\nb\n" gives "a", "" and "b", and empty text
  // gives no lines.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    // A '\r' goes only when a '\n' follows it; at the end of an unfinished last line it stays.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // Without the size test the subtraction would wrap around for a text shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A quote cannot stand inside single quotes, so each one closes them, adds an escaped quote and
// opens them again: it's becomes 'it'\''s'.
std::string shell_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Each input character is looked at once, so the '&' of an added entity is not escaped again.
// Quotes stay as they are, which suits text between tags, not attribute values.
std::string escape_markup_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

Status check_path_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return fail("invalid value: a path containing a NUL character, expected a path without one");
  return {};
}

std::string percent_encode(std::string_view bytes, const std::function<bool(unsigned char)>& keep) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // A plain char may be negative from 0x80 on, which would spoil the index into HEX; as
    // unsigned, 0xE9 becomes "%E9".
    const auto b = static_cast<unsigned char>(c);
    if (keep(b)) {
      out += c;
    } else {
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 0x0F];
    }
  }
  return out;
}

bool is_url_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace velmorrane
