// The user's home folder and the install root inside it.
#pragma once

#include <filesystem>

#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

// HOME as a path, or "HOME not set". An empty, relative or non-UTF-8 HOME
// counts as not set: the install root would otherwise land in whatever folder
// the program was started from, where a purge would delete it.
Result<std::filesystem::path> home_dir();

// HOME joined with ".velmorrane", or "HOME not set".
Result<std::filesystem::path> default_install_root();

}  // namespace velmorrane::self_hosted
