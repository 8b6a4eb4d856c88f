// The hosts-file block functions. The input is a host name, a line break and
// the hosts text. Any text is handled; for a host name the settings accept,
// adding an entry makes it present, removing it makes it absent (unless the
// file named it already), and the lines of a file that had no block of ours
// survive both.
#include <algorithm>

#include "fuzz_support.hpp"
#include "self_hosted/local_hostname.hpp"
#include "velmorrane/base/text.hpp"

using namespace velmorrane;
using namespace velmorrane::self_hosted;

namespace {

// Rewriting writes "\n" line ends, so carriage returns at a line's end are
// not part of what must survive.
std::vector<std::string> non_blank_lines(std::string_view text) {
  auto lines = split_lines(text);
  std::erase_if(lines, [](const std::string& line) { return trim(line).empty(); });
  for (auto& line : lines)
    while (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::as_text(data, size);
  auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view raw_host = input.substr(0, newline);
  const std::string_view text = input.substr(newline + 1);

  // Whatever the name, nothing may fail.
  (void)hosts_text_has_entry(text, raw_host);
  (void)remove_hosts_block(text, raw_host);

  // The installer reads the hosts file only when it is valid UTF-8; the
  // properties below are about such files.
  if (!is_valid_utf8(text)) return 0;
  auto host = validate_edge_hostname(raw_host);
  if (!host) return 0;
  const std::string added = add_hosts_entry(text, *host);
  // Presence counts only markers written exactly as we write them, while
  // rewriting also takes a marker with white space around it as ours.
  const bool exact_markers = std::ranges::none_of(split_lines(text), [](const std::string& line) {
    const std::string t = trim(line);
    return line != t && (t == HOSTS_BEGIN_MARKER || t == HOSTS_END_MARKER);
  });
  if (exact_markers) fuzz::require(hosts_text_has_entry(added, *host), "an added entry is present");
  const std::string removed = remove_hosts_block(added, *host);
  // Removal takes only the entry as we write it; a line of the file that
  // maps the name to another address stays, and so the name with it.
  if (text.find(*host) == std::string_view::npos)
    fuzz::require(!hosts_text_has_entry(removed, *host), "a removed entry is absent");
  if (text.find("Velmorrane Installer") == std::string_view::npos)
    fuzz::require(non_blank_lines(removed) == non_blank_lines(text),
                  "the lines of a file without our block survive adding and removing an entry");
  return 0;
}
