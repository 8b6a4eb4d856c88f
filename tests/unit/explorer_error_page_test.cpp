#include "explorer/error_page.hpp"

#include <gtest/gtest.h>

namespace velmorrane::explorer {
namespace {

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(ExplorerErrorPage, EmptyMessageJoinsHeadAndTail) {
  std::string page = error_page_html("");
  EXPECT_EQ(page.size(), 323u);
  EXPECT_EQ(page,
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmorrane</title>\n"
            "        "
            "<style>body{font-family:system-ui;margin:2rem;max-width:40rem;line-height:1.5}</style></head>\n"
            "        <body><h1>Velmorrane</h1><p></p>\n"
            "        <p>Run Express install from the Velmorrane Installer, then open this app "
            "again.</p></body></html>");
}

TEST(ExplorerErrorPage, MessagesAreEscapedForHtml) {
  struct Row {
    std::string message;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"a & b", "a &amp; b"},         {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {"&lt;", "&amp;lt;"},           {"say \"hi\" it's", "say \"hi\" it's"},
      {"line\nbreak", "line\nbreak"}, {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& row : rows) {
    std::string page = error_page_html(row.message);
    EXPECT_NE(page.find("<p>" + row.shown + "</p>"), std::string::npos) << row.message;
  }
}

TEST(ExplorerErrorPage, UrlCarriesThePageByteForByte) {
  const std::string message = "Cannot read /h/a b+c#d?e%f: caf\xc3\xa9 <x>";
  std::string url = error_page_url(message);
  const std::string prefix = "data:text/html;charset=utf-8,";
  ASSERT_EQ(url.rfind(prefix + "%3C%21doctype%20html%3E", 0), 0u);
  std::string encoded = url.substr(prefix.size());
  for (char c : encoded) {
    bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '%' || c == '*' || c == '-' ||
                   c == '.' || c == '_';
    EXPECT_TRUE(allowed) << "unescaped " << c;
  }
  for (const char* escape : {"%20", "%0A", "%2B", "%23", "%3F", "%25", "%C3%A9"})
    EXPECT_NE(encoded.find(escape), std::string::npos) << escape;
  EXPECT_EQ(percent_decode(encoded), error_page_html(message));
}

}  // namespace
}  // namespace velmorrane::explorer
