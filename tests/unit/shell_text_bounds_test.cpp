// What the program shows of a page's text: its first characters, cut between
// characters and marked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmorrane/shell/text_bounds.hpp"

namespace velmorrane::shell {
namespace {

// The limit counts characters and the ellipsis comes on top of it, so a cut text holds one
// character more than `most`; a text of exactly `most` characters stays unmarked.
TEST(ShellTextBounds, KeepsTheFirstCharactersAndMarksTheCut) {
  struct Row {
    const char* what;
    std::string text;
    std::size_t most;
    std::string expected;
  };
  // Each stray byte becomes its own U+FFFD and counts as one character: with a limit of 3, `a`,
  // 0xff and 0xfe use it up, so `bc` gives way to the ellipsis.
  const std::vector<Row> rows = {
      {"shorter", "abc", 5, "abc"},
      {"exactly as long", "abcde", 5, "abcde"},
      {"longer", "abcdef", 5, "abcde\u2026"},
      {"empty", "", 5, ""},
      {"characters, not bytes", "\u00e9\u00e9\u00e9\u20ac\u20ac", 4, "\u00e9\u00e9\u00e9\u20ac\u2026"},
      {"never inside a character", "ab\U0001F600cd", 3, "ab\U0001F600\u2026"},
      {"stray bytes",
       "a\xff\xfe"
       "bc",
       3, "a\uFFFD\uFFFD\u2026"},
      {"a character cut short at the end", "ab\xe2\x82", 5, "ab\uFFFD\uFFFD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(bounded_text(row.text, row.most), row.expected);
  }
}

// The title is ASCII, so bytes and characters agree here.
TEST(ShellTextBounds, ATooltipOfEightMegabytesKeepsItsFirstThousandCharacters) {
  const std::string title(8 * 1024 * 1024, 'x');
  EXPECT_EQ(bounded_text(title, LONGEST_TOOLTIP), std::string(LONGEST_TOOLTIP, 'x') + "\u2026");
}

}  // namespace
}  // namespace velmorrane::shell
