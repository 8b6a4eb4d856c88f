// Unicode-aware text operations the core and the engine share.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorrane::installer {

// Full Unicode lower-casing, the same whatever the user's locale.
std::string unicode_lowercase(std::string_view text);

// The form under which a file system that ignores letter case and Unicode
// normalisation (a Mac's default one) files a name: two names with the same
// key are one file there. Canonical decomposition, full case folding, and
// decomposition again (folding can undo the first). Ill-formed sequences
// count as U+FFFD.
std::string caseless_file_name_key(std::string_view name);

// The text with every code point for which `replace` holds written as
// `replacement` instead. Ill-formed sequences count as U+FFFD.
std::string replace_code_points(std::string_view text, const std::function<bool(char32_t)>& replace,
                                std::string_view replacement);

// The text made fit to show on one line: every control character (C0, DEL,
// C1), format character (bidirectional overrides and isolates, zero-width
// characters) and line or paragraph separator as a space. Ill-formed
// sequences come back as U+FFFD, so the result is valid UTF-8.
std::string controls_as_spaces(std::string_view text);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The words of `text` split at Unicode white space, empty ones dropped.
// Invalid UTF-8 sequences never join or split words.
std::vector<std::string_view> unicode_words(std::string_view text);

}  // namespace velmorrane::installer
