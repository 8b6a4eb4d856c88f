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
    "        <p>Run Express install from the Velmorrane Installer, then open this app again.</p></body></html>";
constexpr std::string_view DATA_PREFIX = "data:text/html;charset=utf-8,";

}  // namespace

std::string error_page_html(std::string_view message) {
  std::string page(PAGE_HEAD);
  page += escape_markup_text(message);
  page += PAGE_TAIL;
  return page;
}

std::string percent_encode(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                 b == '*' || b == '-' || b == '.' || b == '_';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 0x0F];
    }
  }
  return out;
}

std::string error_page_url(std::string_view message) {
  return std::string(DATA_PREFIX) + percent_encode(error_page_html(message));
}

}  // namespace velmorrane::explorer
