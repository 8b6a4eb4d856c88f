// Small text helpers shared by every module.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/result.hpp"

namespace velmorrane {

// Trims Unicode white space (as UTF-8) from both ends.
std::string trim(std::string_view text);

// Splits at "\n", dropping one "\r" before each line end. A final line end
// gives no extra empty line.
std::vector<std::string> split_lines(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text with every byte that does not start a well-formed sequence replaced
// by U+FFFD; well-formed text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// The longest start of the valid UTF-8 `text` that holds at most
// `max_bytes` and ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// "&", "<" and ">" as character entities; quotes and everything else as
// they are. Enough for text between tags.
std::string escape_markup_text(std::string_view text);

// The bytes with each one that `keep` refuses written as "%" and two
// upper-case hexadecimal digits; the others as they are.
std::string percent_encode(std::string_view bytes, const std::function<bool(unsigned char)>& keep);

// ASCII letters and digits, "-", ".", "_" and "~": the bytes that stand for
// themselves in every part of a URL.
bool is_url_unreserved(unsigned char c);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// The letter in lower case when it is an ASCII capital, else unchanged; the
// same whatever the process's locale.
char ascii_lower(char c);
// The text with its ASCII capitals in lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Equal when only ASCII letters differ in case.
bool ascii_equals_ignoring_case(std::string_view a, std::string_view b);

// `text` as one POSIX shell word taken literally, whatever it holds: in single
// quotes, each single quote written as '\''.
std::string shell_single_quoted(std::string_view text);

// Fails when `text` holds a NUL character: the system reads a path only up
// to its first NUL, so such a text would name another file than it shows.
// Every path that comes from outside passes through here.
Status check_path_text(std::string_view text);

}  // namespace velmorrane
