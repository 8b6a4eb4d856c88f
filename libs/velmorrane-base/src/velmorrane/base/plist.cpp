/*
 * Builds XML property lists as text from small pieces, which plist_join puts together with line
 * breaks. Keys and values pass through escape_markup_text on their way in, while the header and
 * footer are fixed text that opens and closes the outer dict. A whole list therefore runs header,
 * key lines, footer, as render_bundle_info_plist lays it out.
 */
#include "velmorrane/base/plist.hpp"

#include "velmorrane/base/text.hpp"

namespace velmorrane {

const std::string_view PLIST_HEADER =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>";

std::string plist_string(std::string_view value) {
  return "<string>" + escape_markup_text(value) + "</string>";
}

std::string plist_key_string_line(std::string_view key, std::string_view value) {
  return "  <key>" + escape_markup_text(key) + "</key>" + plist_string(value);
}

std::string plist_key_bool_line(std::string_view key, bool value) {
  return "  <key>" + escape_markup_text(key) + "</key>" + (value ? "<true/>" : "<false/>");
}

std::string plist_join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes in front of each line but the first: {"a", "b"} gives "a\nb", and an empty
    // list gives an empty string.
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string render_bundle_info_plist(const BundleInfo& bundle) {
  std::vector<std::string> lines = {
      std::string(PLIST_HEADER),
      plist_key_string_line("CFBundleInfoDictionaryVersion", "6.0"),
      plist_key_string_line("CFBundlePackageType", "APPL"),
      plist_key_string_line("CFBundleIdentifier", bundle.identifier),
      plist_key_string_line("CFBundleName", bundle.name),
      plist_key_string_line("CFBundleDisplayName", bundle.name),
      plist_key_string_line("CFBundleExecutable", bundle.executable),
      plist_key_string_line("CFBundleShortVersionString", bundle.version),
      plist_key_string_line("CFBundleVersion", bundle.version),
      plist_key_string_line("CFBundleIconFile", bundle.icon_file),
      plist_key_string_line("LSMinimumSystemVersion", bundle.minimum_system_version),
      plist_key_bool_line("NSHighResolutionCapable", true),
      std::string(PLIST_FOOTER),
  };
  // plist_join leaves the last line open, so the final line break is added here.
  return plist_join(lines) + "\n";
}

}  // namespace velmorrane
