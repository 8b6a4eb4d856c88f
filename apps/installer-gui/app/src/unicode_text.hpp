// Unicode-aware text operations the core and the engine share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmorrane::installer {

// Full Unicode lower-casing, the same whatever the user's locale.
std::string unicode_lowercase(std::string_view text);

// The words of `text` split at Unicode white space, empty ones dropped.
// Invalid UTF-8 sequences never join or split words.
std::vector<std::string_view> unicode_words(std::string_view text);

}  // namespace velmorrane::installer
