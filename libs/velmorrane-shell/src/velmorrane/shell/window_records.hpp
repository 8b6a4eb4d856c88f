// One record per open window: who opened it and what it shows. The window
// backend keeps it; the reload limiter, the shares of the page operations and
// the pop-up bound read it, so "opened by the program" is known in one place.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/shell/print_hold.hpp"

namespace velmorrane::shell {

struct WindowConfig;  // app.hpp

// The script dialogs (alert, confirm, prompt) of one window's pages: a page
// of another site that keeps asking gets its dialogs answered at once, as
// the user dismissing them would, so that it cannot hold its web process,
// and every window of it, for as long as the user keeps answering.
class DialogFlood {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t SHOWN_WITHIN = 2;
  static constexpr std::chrono::seconds SPAN{10};

  // A dialog asked for at `now`: whether it is answered at once. From the
  // third within SPAN on, each one is, until SPAN passes without any.
  bool answer_at_once(Clock::time_point now);

 private:
  std::deque<Clock::time_point> asked_;  // the last ones within SPAN, at most SHOWN_WITHIN + 1
  bool flooding_ = false;
};

// The check box that lets the user have a window's script dialogs answered
// at once: offered from the window's second dialog within SPAN (of the last
// one shown or closed), so a page that keeps asking is stopped by the user
// after two; once ticked, its dialogs are answered at once until the window
// shows another page (its record starts afresh then).
class DialogSilence {
 public:
  using Clock = DialogFlood::Clock;
  static constexpr std::chrono::seconds SPAN = DialogFlood::SPAN;

  // A dialog shown at `now`: whether it carries the box.
  bool offer(Clock::time_point now);
  // The user closed it at `now`, the box ticked or not.
  void closed(Clock::time_point now, bool silence);
  bool silenced() const { return silenced_; }

 private:
  std::optional<Clock::time_point> last_;
  bool silenced_ = false;
};

struct WindowRecord {
  std::string label;
  // The pop-ups whose pages opened it, at any depth, the nearest last; one
  // that closed drops out, the rest stay.
  std::vector<std::string> popup_openers;
  // The program window its chain of openers starts from (itself for a
  // program window); empty once that closed.
  std::string root;
  bool program = false;  // the program opened it; every other window is a pop-up
  // A pop-up asked for by a page not of the program's own, or by a window
  // that an outside page asked for, at any depth.
  bool outside = false;
  std::string document;  // the committed document's address; empty: none
  // Its web process reported frames in that document whose origin is not
  // the program's own.
  bool foreign_frames = false;
  // The sites of such frames, the first few: its not-responding bar names
  // them among the pages that may keep a process busy.
  std::vector<std::string> frame_sites;
  // Its main frame's window.open is running: the request for a new window
  // that comes meanwhile is the main frame's own.
  bool opening = false;
  // The address of the link the user last clicked in its main frame, until
  // the request for a new window it makes comes, the next click or commit,
  // or the page handled the click itself.
  std::string clicked;
  DialogFlood dialogs;
  DialogSilence silence;
  PrintHold prints;
  std::string notice;  // the notice it was last given, admitted past the navigation filter
  std::string failed;  // the address it failed to load, while it shows the notice of it
  // Its page was told that the pop-up bound refused it a pop-up; each
  // document is told once.
  bool refusal_told = false;
  // Its settings, as the program or its opener gave them (app.hpp).
  std::shared_ptr<const WindowConfig> config;
};

class WindowRecords {
 public:
  // A window the program opened when `opener` is empty, else a pop-up of
  // `opener` (which must be open).
  WindowRecord& open(const std::string& label, const std::string& opener, bool outside = false);
  void close(const std::string& label);

  // No window at all.
  static const WindowRecords& none();

  const WindowRecord* find(const std::string& label) const;
  WindowRecord* find(const std::string& label);
  bool contains(const std::string& label) const { return windows_.contains(label); }
  bool empty() const { return windows_.empty(); }
  bool program(const std::string& label) const;
  // Open pop-ups; with `outside`, only those asked for by outside pages.
  std::size_t popups(bool outside_only = false) const;
  std::size_t program_windows() const;
  std::vector<std::string> labels() const;

 private:
  std::map<std::string, WindowRecord> windows_;
};

}  // namespace velmorrane::shell
