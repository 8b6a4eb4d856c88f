// What a program's application bundle says about it, taken from its
// application context, and the small build-time tool each program has that
// prints it.
#pragma once

#include "velmorrane/base/plist.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::shell {

// The packager's default for the oldest macOS a bundle runs on.
inline constexpr std::string_view DEFAULT_MINIMUM_SYSTEM_VERSION = "10.13";

// Identity and version from the context, the executable named after the
// package, the icon file of the macOS icon container among the bundle icons.
BundleInfo bundle_info(const AppContext& context);

// The first of the bundle icons that is a macOS icon container ("*.icns"),
// as the context names it (relative to the configuration's folder), or empty.
std::string bundle_icon_source(const AppContext& context);

// The bundle tool's command line:
//   plist       the bundle's Info.plist
//   json        what the program says about itself, as one JSON object
//   get KEY     one member of that object, as plain text
// Returns the process's exit status.
int bundle_tool_main(int argc, char** argv, const AppContext& context);

}  // namespace velmorrane::shell
