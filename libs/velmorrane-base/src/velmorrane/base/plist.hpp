// The one writer of property lists (XML form): the pieces every plist we
// write is made of, and an application bundle's Info.plist. Every text goes
// in escaped for XML, never spliced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmorrane {

// The XML declaration, the DOCTYPE and "<plist version="1.0"><dict>", with no
// line break after it.
extern const std::string_view PLIST_HEADER;
inline constexpr std::string_view PLIST_FOOTER = "</dict></plist>";

std::string plist_string(std::string_view value);
// "  <key>KEY</key><string>VALUE</string>"
std::string plist_key_string_line(std::string_view key, std::string_view value);
// "  <key>KEY</key><true/>" or "<false/>"
std::string plist_key_bool_line(std::string_view key, bool value);
// The lines joined by "\n", none after the last.
std::string plist_join(const std::vector<std::string>& lines);

// What an application bundle's Info.plist says about its program.
struct BundleInfo {
  std::string identifier;
  std::string name;
  std::string version;
  std::string executable;  // the file name in Contents/MacOS
  std::string icon_file;   // the file name in Contents/Resources
  std::string minimum_system_version;
};

std::string render_bundle_info_plist(const BundleInfo& bundle);

}  // namespace velmorrane
