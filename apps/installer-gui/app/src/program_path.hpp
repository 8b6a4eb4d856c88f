// The path of the running program, as the operating system knows it.
#pragma once

#include <filesystem>

#include "velmorrane/base/result.hpp"

namespace velmorrane::installer {

// Fails with the system's error text.
Result<std::filesystem::path> running_program_path();

}  // namespace velmorrane::installer
