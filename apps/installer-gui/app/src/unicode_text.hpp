// Unicode-aware text operations the core and the engine share.
#pragma once

#include <string>
#include <string_view>

namespace velmorrane::installer {

// Full Unicode lower-casing, the same whatever the user's locale.
std::string unicode_lowercase(std::string_view text);

}  // namespace velmorrane::installer
