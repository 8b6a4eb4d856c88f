// Where the installer keeps the record of an installation, which the desktop
// app reads to find the local edge: HOME/.velmorrane/velmorrane-installer-profile.json.
#pragma once

#include <string_view>

namespace velmorrane {

// The install root's folder in HOME.
inline constexpr std::string_view INSTALL_ROOT_FOLDER_NAME = ".velmorrane";
// The stored profile's file in the install root.
inline constexpr std::string_view PROFILE_FILE_NAME = "velmorrane-installer-profile.json";

}  // namespace velmorrane
