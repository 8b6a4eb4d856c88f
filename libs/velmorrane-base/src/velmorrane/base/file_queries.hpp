// Questions about what is at a path. None of them fails: a path that cannot
// be looked at counts as having nothing there.
#pragma once

#include <filesystem>

namespace velmorrane {

// A regular file, symbolic links followed.
bool is_file(const std::filesystem::path& path);

// A directory, symbolic links followed.
bool is_folder(const std::filesystem::path& path);

// Any entry at all, a dangling symbolic link included.
bool something_at(const std::filesystem::path& path);

}  // namespace velmorrane
