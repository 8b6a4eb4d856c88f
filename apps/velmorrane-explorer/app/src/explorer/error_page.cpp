/*
 * Sets the message between a fixed head and tail, then turns the finished page into an address.
 * The message passes through two encodings in a fixed order: markup escaping first,
 * percent-encoding of the whole page second.
 */
#include "explorer/error_page.hpp"

#include "velmorrane/base/text.hpp"

namespace velmorrane::explorer {
namespace {

constexpr std::string_view PAGE_HEAD =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmorrane</title>\n"
    "        <style>body{font-family:system-ui;margin:2rem;max-width:40rem;line-height:1.5}</style></head>\n"
    "        <body><h1>Velmorrane</h1><p>";
constexpr std::string_view PAGE_TAIL =
    "</p>\n"
    "        <p>Run Express install from the Velmorrane Installer, then open this app "
    "again.</p></body></html>";
constexpr std::string_view DATA_PREFIX = "data:text/html;charset=utf-8,";

// What the page's address carries as it is: ASCII letters, digits and
// "*-._"; every other byte, the space included, is percent-encoded.
bool written_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string error_page_html(std::string_view message) {
  std::string page(PAGE_HEAD);
  // Escaped before it joins the markup, so "<b>" in a message shows as text and opens no element.
  page += escape_markup_text(message);
  page += PAGE_TAIL;
  return page;
}

std::string error_page_url(std::string_view message) {
  // The prefix stays outside the encoding, since its ":", ";" and "," are data: syntax.
  return std::string(DATA_PREFIX) + percent_encode(error_page_html(message), written_plain);
}

}  // namespace velmorrane::explorer
