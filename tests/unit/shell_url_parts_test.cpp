// The address splitter both programs share through the shell.
#include <gtest/gtest.h>

#include "velmorrane/shell/url_parts.hpp"

namespace velmorrane::shell {
namespace {

// Scheme and host come back in lower case while the path keeps its case and ends before any query
// or fragment: `/A/b?c=/d#/e` gives `/A/b`.
TEST(ShellUrlParts, SplitsAsWrittenAndRefusesOnlyWhatCannotBeSplit) {
  struct Row {
    const char* url;
    std::optional<UrlParts> parts;
  };
  // Wraps the expected parts in an optional so that a row can hold std::nullopt for a refusal
  // instead; the arguments follow the field order of UrlParts.
  auto parts = [](const char* scheme, bool authority, bool user_info, const char* host, const char* port,
                  const char* path) {
    return std::optional<UrlParts>(UrlParts{scheme, authority, user_info, host, port, path});
  };
  // Only `//` right after the scheme's colon starts an authority, so `blob:` and backslash
  // addresses keep all the rest as path. The last `@` ends the user info: `a@b:c@host:1` gives
  // host `host` and port `1`. An IPv6 host keeps its brackets.
  const std::vector<Row> rows = {
      {"HTTP://LocalHost:35480/A/b?c=/d#/e", parts("http", true, false, "localhost", "35480", "/A/b")},
      {"http://127.0.0.1", parts("http", true, false, "127.0.0.1", "", "")},
      {"http://h:/x", parts("http", true, false, "h", "", "/x")},
      {"http://a@b:c@host:1/", parts("http", true, true, "host", "1", "/")},
      {"http://[::1]:8080/p", parts("http", true, false, "[::1]", "8080", "/p")},
      {"http://[::1]/p", parts("http", true, false, "[::1]", "", "/p")},
      {"file:///tmp/notes.txt", parts("file", true, false, "", "", "/tmp/notes.txt")},
      {"about:blank", parts("about", false, false, "", "", "blank")},
      {"blob:http://h:1/x", parts("blob", false, false, "", "", "http://h:1/x")},
      {"http:\\\\h\\x", parts("http", false, false, "", "", "\\\\h\\x")},
      {"http://[::1/p", std::nullopt},
      {"http://[::1]x/p", std::nullopt},
      {"1http://h/", std::nullopt},
      {"://h/", std::nullopt},
      {"no scheme here", std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = split_url(row.url);
    // Must be an ASSERT, since the comparisons below dereference both optionals; a mismatch ends
    // the test at this row.
    ASSERT_EQ(got.has_value(), row.parts.has_value()) << row.url;
    if (!got) continue;
    EXPECT_EQ(got->scheme, row.parts->scheme) << row.url;
    EXPECT_EQ(got->has_authority, row.parts->has_authority) << row.url;
    EXPECT_EQ(got->has_user_info, row.parts->has_user_info) << row.url;
    EXPECT_EQ(got->host, row.parts->host) << row.url;
    EXPECT_EQ(got->port, row.parts->port) << row.url;
    EXPECT_EQ(got->path, row.parts->path) << row.url;
  }
}

}  // namespace
}  // namespace velmorrane::shell
