// When a window's print requests are answered at once instead of with the
// print dialog, driven by injected time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "velmorrane/shell/print_hold.hpp"

namespace velmorrane::shell {
namespace {

// "p" a print request ("d": the dialog shows, "c": answered at once as
// cancelled), "x" the dialog closed unprinted, "v" the user printed, "+N"
// N seconds pass.
TEST(ShellPrintHold, RequestsSoonAfterAnUnprintedDialogAreCancelledForADoublingSpan) {
  struct Row {
    const char* what;
    std::string script;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"the first request always gets its dialog", "p", "d"},
      {"printed dialogs hold nothing back", "p v p v +1 p", "ddd"},
      {"within 10 s of an unprinted close", "p x +9 p", "dc"},
      {"10 s after an unprinted close", "p x +10 p", "dd"},
      {"each request answered doubles the span: 10, 20, 40 s", "p x +1 p +18 p +20 p +41 p", "dcccd"},
      {"the span grows no longer than 5 minutes", "p x p p p p p p p p +299 p +1 p", "dcccccccccd"},
      {"it stays that long after the next unprinted close", "p x p p p p p +300 p x +299 p", "dcccccdc"},
      {"a print resets it to 10 s", "p x p p p +300 p v p x +10 p", "dcccddd"},
      {"a close with no request between keeps the span", "p x +1 p +20 p x +19 p", "dcdc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PrintHold hold;
    PrintHold::Clock::time_point now{};
    std::string out;
    std::istringstream words(row.script);
    for (std::string word; words >> word;) {
      if (word == "p")
        out += hold.hold_back(now) ? 'c' : 'd';
      else if (word == "x" || word == "v")
        hold.closed(word == "v", now);
      else
        now += std::chrono::seconds(std::stoi(word.substr(1)));
    }
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
}  // namespace velmorrane::shell
