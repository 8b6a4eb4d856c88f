// The reload limiter's charging rules, as a table of event scripts: which
// window each end of a shared web process is charged to, and when a window
// is given up; and when a web process that stopped answering is due to end.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "velmorrane/shell/reload_limiter.hpp"

namespace velmorrane::shell {
namespace {

using namespace std::chrono_literals;

// Plays a script against a limiter whose windows load every page they are
// given at once (loading, commit, loaded), and records what became of the
// windows at each end: r loaded again, g given up (too many ends charged),
// G given up (too many ends of its process), n its notice again. The windows
// of one end are written together; ends are separated by spaces.
//
// Script tokens: "main" and "side" are open program windows from the start.
//   o:p<main   opens pop-up p from main (it loads its page)
//   O:p<main   the same, asked for by an outside page
//   x:p        closes p
//   L:p        p starts loading a page (and is still loading at the next end)
//   E:main,p   the web process of main and p ends, one second after the last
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
      } else if (word.starts_with("E:")) {
        out += end(arg) + ' ';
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
  std::string end(const std::string& labels) {
    std::vector<std::string> ended;
    std::istringstream list(labels);
    for (std::string label; std::getline(list, label, ',');) {
      limiter_.ended(label, "crashed");
      ended.push_back(label);
    }
    now_ += 1s;
    auto outcome = limiter_.settle(now_);
    std::string marks;
    for (const auto& label : ended) {
      auto given_up = std::find_if(outcome.given_up.begin(), outcome.given_up.end(),
                                   [&](const auto& g) { return g.label == label; });
      if (given_up != outcome.given_up.end()) {
        marks += given_up->reason == "more than 3 times within a minute" ? 'g' : 'G';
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
      {"charges older than a minute lapse", "E:main E:main E:main +61 E:main E:main E:main E:main",
       "r r r r r r g"},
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

// A web process is due to end once it kept silent for 8 of the last 10 s: a
// question unanswered for a second or more is silence from when it was asked,
// whether the process never answers or answers for a moment now and then.
TEST(ShellReloadLimiter, AWebProcessIsEndedOnceItKeptSilentMostOfTheTime) {
  struct Case {
    std::string name;
    // "q:label" a question is sent, "a:label" the last one is answered,
    // "o:label" the first one sent in the row is answered (late),
    // "x:label" the question on its way is excused, "e:label" ended,
    // "c:label" closed, "+S" S seconds pass, "h" the windows due to end now.
    std::string script;
    std::string expected;  // each "h" as its labels joined by ",", "-" for none
  };
  const std::vector<Case> cases = {
      {"never answers: due at 8 s, not before", "q:main +7 h +1 h", "- main"},
      {"busy 7.5 s, then answers for half a second, again", "q:main +7.5 a:main +0.5 q:main +7.5 a:main h",
       "main"},
      {"answers 1.5 s late every 2 s: 7.5 s of 10, never due",
       "q:main +1.5 a:main +0.5 q:main +1.5 a:main +0.5 q:main +1.5 a:main +0.5 q:main +1.5 a:main +0.5 "
       "q:main +1.5 a:main +0.5 h q:main +1.5 a:main +0.5 h",
       "- -"},
      {"answers within a second: no silence", "q:main +0.9 a:main q:main +0.9 a:main q:main +7 h", "-"},
      {"silence older than the span is forgotten", "q:main +7 a:main +10 q:main +7 h +1 h", "- main"},
      {"an excused question counts for nothing", "q:main +5 x:main +5 h q:main +3 h", "- -"},
      {"the answer to an excused question answers no later one", "q:main x:main +1 q:main o:main +8 h",
       "main"},
      {"the end clears it", "q:main +9 e:main h", "-"},
      {"each window on its own", "q:main q:p +8 h", "main,p"},
      {"a closed window is not", "q:main q:p +8 c:p h", "main"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WindowRecords windows;
    ReloadLimiter limiter(windows);
    windows.open("main", "");
    limiter.opened("main", "app://localhost/");
    windows.open("p", "main");
    limiter.opened("p", "http://127.0.0.2/");
    ReloadLimiter::Clock::time_point now{};
    std::map<std::string, std::vector<std::uint64_t>> sent;
    std::istringstream words(row.script);
    std::string out;
    for (std::string word; words >> word;) {
      auto arg = word.substr(word.find(':') + 1);
      if (word.starts_with("q:")) {
        auto question = limiter.ask(arg, now);
        ASSERT_TRUE(question) << "one at a time";
        EXPECT_FALSE(limiter.ask(arg, now));
        sent[arg].push_back(*question);
      } else if (word.starts_with("a:")) {
        limiter.answered(arg, sent[arg].back(), now);
      } else if (word.starts_with("o:")) {
        limiter.answered(arg, sent[arg].front(), now);
      } else if (word.starts_with("x:")) {
        limiter.excuse(arg);
      } else if (word.starts_with("e:")) {
        limiter.ended(arg, "stopped answering");
        (void)limiter.settle(now);
      } else if (word.starts_with("c:")) {
        windows.close(arg);
        (void)limiter.closed(arg);
      } else if (word.starts_with("+")) {
        now += std::chrono::duration_cast<ReloadLimiter::Clock::duration>(
            std::chrono::duration<double>(std::stod(word.substr(1))));
      } else if (word == "h") {
        std::string due;
        for (const auto& label : limiter.hung(now)) due += (due.empty() ? "" : ",") + label;
        out += (out.empty() ? "" : " ") + (due.empty() ? std::string("-") : due);
      }
    }
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
}  // namespace velmorrane::shell
