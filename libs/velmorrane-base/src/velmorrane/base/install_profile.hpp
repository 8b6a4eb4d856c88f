// Where the installer keeps the record of an installation, which the desktop
// app reads to find the local edge: HOME/.velmorrane/velmorrane-installer-profile.json.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmorrane {

// The install root's folder in HOME.
inline constexpr std::string_view INSTALL_ROOT_FOLDER_NAME = ".velmorrane";
// The stored profile's file in the install root.
inline constexpr std::string_view PROFILE_FILE_NAME = "velmorrane-installer-profile.json";
// The profile is a few hundred bytes; anything far larger is not one of ours,
// and neither program reads it.
inline constexpr std::size_t MAX_PROFILE_BYTES = 1024 * 1024;

}  // namespace velmorrane
