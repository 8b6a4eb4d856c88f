// What becomes of windows whose web process ended: each loads its page again,
// or, when its ends come too often, is given up and shows why until the user
// asks for its page again. Pure state, no toolkit: the window backend tells
// it what the toolkit reports and does what it answers.
//
// A program window and the pop-ups opened from it, at any depth, may share
// one web process (the engine decides; a noopener pop-up gets one of its
// own), so a page in a pop-up can end the process under the program's
// window, and every window of the process is told of the end. The charging
// rules keep such ends on the pop-ups:
// - An end is charged to the pop-ups that shared the process: to those that
//   were loading a page when it ended, else to every one of them; always to
//   every pop-up an outside page asked for (siblings that take turns ending
//   the process are given up together); and to the pop-ups that opened a
//   charged one, at any depth (a pop-up that keeps opening pop-ups whose
//   pages end the process pays for them).
// - A window the program opened is charged only for ends while no pop-up of
//   its own was open since it last showed a document (a pop-up that closed
//   just before the end still counts), and then only when it was loading a
//   page or showing one.
// - A window charged more than CHARGE_LIMIT times within PERIOD, or more
//   than LONG_CHARGE_LIMIT times within LONG_PERIOD, is given up: a page that
//   paces its ends past the minute is given up all the same.
// - A pop-up whose process ended more than END_LIMIT times within PERIOD is
//   given up; so is every pop-up of an end after which a program window has
//   seen more than END_LIMIT ends within PERIOD. A program window is never
//   given up by this count.
// - A given-up window comes back, with its limits cleared, when the user asks
//   for its page (bring_back).
// - An end the person asked for (Stop, on the not-responding bar) is
//   charged to no one: each window of it loads its page again.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/shell/window_records.hpp"

namespace velmorrane::shell {

class ReloadLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t CHARGE_LIMIT = 3;
  static constexpr std::size_t END_LIMIT = 10;
  static constexpr std::size_t LONG_CHARGE_LIMIT = 5;
  static constexpr std::chrono::minutes PERIOD{1};
  static constexpr std::chrono::minutes LONG_PERIOD{10};

  // Who opened which window is read from `windows`, which outlives the
  // limiter and holds each window before the limiter is told of it.
  explicit ReloadLimiter(const WindowRecords& windows) : records_(windows) {}

  // A page for a window to load.
  struct Load {
    std::string label;
    std::string url;
    bool operator==(const Load&) const = default;
  };
  struct GivenUp {
    std::string label;
    std::string reason;  // "more than 3 times within a minute", "more than 5 times within 10 minutes"
    bool operator==(const GivenUp&) const = default;
  };
  // What to do once the ends reported since the last settle are settled.
  struct Outcome {
    std::vector<Load> loads;                 // in this order
    std::vector<GivenUp> given_up;           // given up now: each shows why
    std::vector<std::string> notices_again;  // given up before: each shows its notice again
    std::string message;                     // one sentence for the program; empty: none
  };

  // A window opened on `url`. A window the program opened always comes back
  // with `url`; a pop-up with the last page it showed.
  void opened(const std::string& label, const std::string& url);
  // Pop-ups free to load now.
  std::vector<Load> closed(const std::string& label);
  void committed(const std::string& label, const std::string& url);
  // Its main frame started (true) or finished loading a page. Pop-ups free
  // to load now.
  std::vector<Load> loading(const std::string& label, bool loading);
  // The web process under `label` ended; `stopped_by_person` when the
  // person stopped it. True for the first end since the last settle: the caller
  // settles once the toolkit has told every window of that process.
  bool ended(const std::string& label, const std::string& why, bool stopped_by_person = false);
  Outcome settle(Clock::time_point now);
  // The user asks a given-up window for its page: the page to load, its
  // limits cleared. Nothing when the window is not given up.
  std::optional<std::string> bring_back(const std::string& label);

  bool shown(const std::string& label) const;
  bool given_up(const std::string& label) const;
  // The page the window loads again.
  std::optional<std::string> page(const std::string& label) const;

 private:
  using Times = std::deque<Clock::time_point>;
  struct Window {
    std::string page;
    bool shown = false;        // a document committed since it opened or its web process last ended
    bool loading = false;      // its main frame is loading a page
    bool popups_seen = false;  // program window: a pop-up of its own was open since it last showed a document
    bool given_up = false;     // shows its notice until the user asks for its page
    Times charged;             // within LONG_PERIOD
    Times ends;
  };
  struct Ended {
    std::string label;
    std::string why;
    bool given_up = false;  // before this end
    bool stopped_by_person = false;
    bool loading = false;
    bool shown = false;
  };

  bool has_live_popup(const std::string& root) const;
  std::vector<Load> ready_popups();

  bool program(const std::string& label) const { return records_.program(label); }

  const WindowRecords& records_;
  std::map<std::string, Window> windows_;
  std::vector<Ended> ended_;          // since the last settle, in the order told
  std::vector<std::string> waiting_;  // pop-ups to load once no program window is loading
};

}  // namespace velmorrane::shell
