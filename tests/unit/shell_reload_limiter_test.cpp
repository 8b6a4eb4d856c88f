// The reload limiter's charging rules, as a table of event scripts: which
// window each end of a shared web process is charged to, and when a window
// is given up.
#include <gtest/gtest.h>

#include <sstream>

#include "velmorrane/shell/reload_limiter.hpp"

namespace velmorrane::shell {
namespace {

using namespace std::chrono_literals;

// Plays a script against a limiter whose windows load every page they are
// given at once (loading, commit, loaded), and records what became of the
// windows at each end: r loaded again, g given up (too many ends charged
// within a minute), l given up (too many within ten minutes), G given up (too
// many ends of its process), n its notice again. The windows
// of one end are written together; ends are separated by spaces.
//
// Script tokens: "main" and "side" are open program windows from the start.
//   o:p<main   opens pop-up p from main (it loads its page)
//   O:p<main   the same, asked for by an outside page
//   x:p        closes p
//   L:p        p starts loading a page (and is still loading at the next end)
//   E:main,p   the web process of main and p ends, one second after the last
//   S:main,p   the same, the user having stopped it
//   +61        the clock moves on 61 seconds
//   B:main     the user asks for main's page again
class Player {
 public:
  Player() {
    for (const char* label : {"main", "side"}) {
      windows_.open(label, "");
      limiter_.opened(label, std::string("app://localhost/") + label);
      settle_loads({{label, ""}});
    }
  }

  std::string play(const std::string& script) {
    std::istringstream words(script);
    std::string word;
    std::string out;
    while (words >> word) {
      auto arg = word.substr(word.find(':') + 1);
      if (word.starts_with("o:") || word.starts_with("O:")) {
        auto from = arg.find('<');
        auto label = arg.substr(0, from);
        windows_.open(label, arg.substr(from + 1), word.starts_with("O:"));
        limiter_.opened(label, "http://127.0.0.2/" + label);
        settle_loads({{label, ""}});
      } else if (word.starts_with("x:")) {
        windows_.close(arg);
        settle_loads(limiter_.closed(arg));
      } else if (word.starts_with("L:")) {
        limiter_.loading(arg, true);
      } else if (word.starts_with("+")) {
        now_ += std::chrono::seconds(std::stoi(word.substr(1)));
      } else if (word.starts_with("B:")) {
        auto page = limiter_.bring_back(arg);
        out += page ? "B" : "-";
        if (page) settle_loads({{arg, *page}});
        out += ' ';
      } else if (word.starts_with("E:") || word.starts_with("S:")) {
        out += end(arg, word.starts_with("S:")) + ' ';
      } else {
        ADD_FAILURE() << "unknown step " << word;
      }
    }
    if (!out.empty()) out.pop_back();
    return out;
  }

  WindowRecords windows_;
  ReloadLimiter limiter_{windows_};

 private:
  std::string end(const std::string& labels, bool stopped) {
    std::vector<std::string> ended;
    std::istringstream list(labels);
    for (std::string label; std::getline(list, label, ',');) {
      limiter_.ended(label, stopped ? "stopped by the user" : "crashed", stopped);
      ended.push_back(label);
    }
    now_ += 1s;
    auto outcome = limiter_.settle(now_);
    std::string marks;
    for (const auto& label : ended) {
      auto given_up = std::find_if(outcome.given_up.begin(), outcome.given_up.end(),
                                   [&](const auto& g) { return g.label == label; });
      if (given_up != outcome.given_up.end()) {
        marks += given_up->reason == "more than 3 times within a minute"     ? 'g'
                 : given_up->reason == "more than 5 times within 10 minutes" ? 'l'
                                                                             : 'G';
        limiter_.committed(label, "data:notice");
      } else if (std::find(outcome.notices_again.begin(), outcome.notices_again.end(), label) !=
                 outcome.notices_again.end()) {
        marks += 'n';
        limiter_.committed(label, "data:notice");
      } else {
        marks += 'r';
      }
    }
    settle_loads(outcome.loads);
    return marks;
  }

  // Every page given loads in full; pop-ups waiting for it follow.
  void settle_loads(std::vector<ReloadLimiter::Load> loads) {
    while (!loads.empty()) {
      auto [label, url] = loads.front();
      loads.erase(loads.begin());
      if (url.empty()) url = limiter_.page(label).value_or("");
      limiter_.loading(label, true);
      limiter_.committed(label, url);
      for (auto& more : limiter_.loading(label, false)) loads.push_back(std::move(more));
    }
  }

  ReloadLimiter::Clock::time_point now_{};
};

TEST(ShellReloadLimiter, ChargesEachEndToThePagesThatCanCauseIt) {
  struct Case {
    std::string name;
    std::string script;
    std::string expected;
  };
  const std::string three_ending_popups = [] {
    std::string s;
    for (int n = 1; n <= 4; ++n) {
      std::string p = "p" + std::to_string(n);
      s += " o:" + p + "<main";
      for (int i = 0; i < 3; ++i) s += " L:" + p + " E:main," + p;
      s += " x:" + p;
    }
    return s;
  }();
  const std::vector<Case> cases = {
      {"a program window alone, showing its page", "E:main E:main E:main E:main E:main", "r r r g n"},
      {"a program window alone, ending as it loads",
       "L:main E:main L:main E:main L:main E:main L:main E:main", "r r r g"},
      {"charges older than a minute lapse from the minute's count, not from ten minutes'",
       "E:main E:main E:main +61 E:main E:main E:main E:main", "r r r r r l n"},
      {"an outside pop-up ending the process every 21 s goes at its sixth end within 10 minutes",
       "O:p<main E:main,p +20 E:main,p +20 E:main,p +20 E:main,p +20 E:main,p +20 E:main,p +20 E:main,p",
       "rr rr rr rr rr rl rn"},
      {"its siblings go with it",
       "O:p<main O:a<p +20 E:main,p,a +20 E:main,p,a +20 E:main,p,a +20 E:main,p,a "
       "+20 E:main,p,a +20 E:main,p,a",
       "rrr rrr rrr rrr rrr rll"},
      {"ends 2.5 minutes apart never add up",
       "O:p<main E:main,p +150 E:main,p +150 E:main,p +150 E:main,p "
       "+150 E:main,p +150 E:main,p +150 E:main,p",
       "rr rr rr rr rr rr rr"},
      {"ends the user asked for are charged to no one",
       "o:p<main S:main,p S:main,p S:main,p S:main,p S:main,p S:main,p E:main,p", "rr rr rr rr rr rr rr"},
      {"an idle pop-up ends the process under the program window",
       "o:p<main E:main,p E:main,p E:main,p E:main,p E:main,p", "rr rr rr rg rn"},
      {"a pop-up ends it while loading", "o:p<main L:p E:main,p L:p E:main,p L:p E:main,p L:p E:main,p",
       "rr rr rr rg"},
      {"a pop-up sends the program window to a page that ends it",
       "o:p<main L:main E:main,p L:main E:main,p L:main E:main,p L:main E:main,p", "rr rr rr rg"},
      {"a pop-up of a pop-up, the one loading: its opener pays too",
       "o:p<main o:q<p L:q E:main,p,q L:q E:main,p,q L:q E:main,p,q L:q E:main,p,q", "rrr rrr rrr rgg"},
      {"a pop-up that keeps opening pop-ups whose loads end the process goes, its pop-ups each once",
       "o:p<main o:q1<p L:q1 E:main,p,q1 x:q1 o:q2<p L:q2 E:main,p,q2 x:q2 o:q3<p L:q3 E:main,p,q3 x:q3 "
       "o:q4<p L:q4 E:main,p,q4",
       "rrr rrr rrr rgr"},
      {"a link of the chain that closed does not break it",
       "o:p<main o:q<p o:s<q x:q L:s E:main,p,s L:s E:main,p,s L:s E:main,p,s L:s E:main,p,s",
       "rrr rrr rrr rgg"},
      {"outside pop-ups taking turns at ending the process are charged together",
       "O:p<main O:a<p O:b<p O:c<p L:a E:main,p,a,b,c L:b E:main,p,a,b,c L:c E:main,p,a,b,c "
       "L:a E:main,p,a,b,c",
       "rrrrr rrrrr rrrrr rgggg"},
      {"every pop-up idle: each is charged", "o:p<main o:q<main E:main,p,q E:main,p,q E:main,p,q E:main,p,q",
       "rrr rrr rrr rgg"},
      {"a pop-up that closed before the end still covers the program window",
       "o:p<main x:p E:main E:main E:main E:main E:main", "r r r r g"},
      {"pop-ups one after the other, three ends each: the pop-ups go, never the program window",
       three_ending_popups, "rr rr rr rr rr rr rr rr rr rr rG rn"},
      {"once its process ended too often, a program window's next pop-up goes at its first end",
       three_ending_popups + " o:p5<main E:main,p5", "rr rr rr rr rr rr rr rr rr rr rG rn rG"},
      {"a pop-up left alone is charged for every end", "o:p<main x:main E:p E:p E:p E:p", "r r r g"},
      {"a given-up window comes back when asked, with its limits cleared",
       "B:main E:main E:main E:main E:main B:main E:main E:main E:main E:main", "- r r r g B r r r g"},
      {"a given-up pop-up too", "o:p<main L:p E:main,p L:p E:main,p L:p E:main,p L:p E:main,p B:p E:main,p",
       "rr rr rr rg B rr"},
      {"another program window is not charged for a pop-up of main", "o:p<main E:side E:side E:side E:side",
       "r r r g"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Player player;
    EXPECT_EQ(player.play(row.script), row.expected);
  }
}

// Pop-ups load again only once the program's windows have loaded their pages,
// so a pop-up whose page ends the process again finds them shown and idle.
TEST(ShellReloadLimiter, PopUpsLoadAfterTheProgramWindows) {
  WindowRecords windows;
  ReloadLimiter limiter(windows);
  windows.open("main", "");
  limiter.opened("main", "app://localhost/");
  windows.open("p", "main");
  limiter.opened("p", "http://127.0.0.2/a");
  limiter.committed("p", "http://127.0.0.2/b");
  limiter.ended("main", "crashed");
  EXPECT_FALSE(limiter.ended("p", "crashed")) << "settled once for the whole process";
  auto outcome = limiter.settle(ReloadLimiter::Clock::now());
  EXPECT_EQ(outcome.loads, (std::vector<ReloadLimiter::Load>{{"main", "app://localhost/"}}));
  EXPECT_EQ(outcome.message, "the web process of main, p ended (crashed); loading their pages again");
  EXPECT_TRUE(limiter.loading("main", true).empty());
  EXPECT_EQ(limiter.loading("main", false), (std::vector<ReloadLimiter::Load>{{"p", "http://127.0.0.2/b"}}))
      << "the last page it showed";
}

}  // namespace
}  // namespace velmorrane::shell
