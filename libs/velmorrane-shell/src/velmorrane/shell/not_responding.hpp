// When a window's not-responding bar shows and when it goes, over the
// toolkit's hooks: timers (Toolkit::dispatch_after) and one look at whether
// a view's web process answers (Toolkit::ask_page).
//
// The engine reports a process that leaves the person's input unanswered
// for about 3 s, but it times only input it could send: a click waits behind
// pointer motion the busy process never answered, and is never timed. So 3 s
// after the person's input into a view (a button press, a key, a scroll) the
// engine has not reported, the program looks itself: a message the page's
// process answers from its main thread. Unanswered 3 s later, the bar shows.
// One look per view at a time, and only after input: nothing runs while
// nobody gives input. The engine's report shows the bar while the person's
// input waits for that look; the engine also reports with no input given,
// as the program starts on a busy machine while its first page loads, and
// such a report stands for the next input instead.
//
// Once shown, the bar stays until the person answers it (Wait or Stop) or
// the process answered throughout 10 s: while it shows, the program looks
// again a second after each answer, and a look left unanswered as long as
// the engine waits (slow is not silent), or the engine reporting the
// process silent, starts the count again. A page busy nearly all the time,
// which the engine reports answering for a moment between its busy spells,
// keeps the bar up. Each time the process is found silent again, the bar
// says anew what has changed in what it says (the pages open).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace velmorrane::shell {

class Toolkit;
struct NotRespondingText;

class NotRespondingWatch {
 public:
  // How long the engine waits before it reports; how long the program's
  // own look waits for its answer after that.
  static constexpr std::chrono::milliseconds ENGINE_WAITS{3000};
  static constexpr std::chrono::milliseconds LOOK_WAITS{3000};
  // While the bar shows: a look a second after each answer; eleven looks
  // in a row answered in time span at least 10 s.
  static constexpr std::chrono::milliseconds STAY_LOOK{1000};
  static constexpr int ANSWERED_TO_HIDE = 11;

  // `text`: what the window's bar says now.
  NotRespondingWatch(Toolkit& toolkit, std::function<NotRespondingText(const std::string& label)> text)
      : toolkit_(toolkit), text_(std::move(text)) {}

  // The person's input into the window's view.
  void input(const std::string& label);
  // The engine's report on the view's web process.
  void engine_reports(const std::string& label, bool responding);
  // The person answered the bar (the toolkit hid it).
  void answered(const std::string& label);
  // The view's web process ended, or its window closed: what was pending
  // for it is dropped and the bar hidden.
  void ended(const std::string& label);
  void closed(const std::string& label);
  // What the bars say may have changed (a page committed, a window went):
  // each bar shown says it anew where it did.
  void pages_changed();

 private:
  struct View {
    // The process the messages go to: an answer of an earlier one (before
    // its process ended) is dropped.
    std::uint64_t epoch = 0;
    bool shown = false;
    std::string said;            // while shown: what the bar says
    bool engine_silent = false;  // the engine's last report
    bool after_input = false;    // a look after input is pending
    bool asking = false;         // a look's message is on its way
    bool late = false;           // while shown: that message was not answered in time
    std::uint64_t answers = 0;   // messages answered so far
    int answered_in_a_row = 0;   // while shown
    // Bumped whenever what is pending for the view no longer counts: a
    // timer or an answer of an older generation is dropped.
    std::uint64_t generation = 0;
  };

  View& view(const std::string& label);
  void next_generation(View& view);
  void show(const std::string& label, View& view);
  // While shown: says it anew when what it says changed.
  void say_again(const std::string& label, View& view);
  void hide(const std::string& label, View& view);
  void ask(const std::string& label, View& view);
  void stay_look(const std::string& label);
  // Runs `task` after `delay` while the view is open and in the same
  // generation as now.
  void after(const std::string& label, std::chrono::milliseconds delay, std::function<void(View&)> task);

  Toolkit& toolkit_;
  std::function<NotRespondingText(const std::string&)> text_;
  std::map<std::string, View> views_;
  std::uint64_t counter_ = 0;  // epochs and generations, never given twice
};

}  // namespace velmorrane::shell
