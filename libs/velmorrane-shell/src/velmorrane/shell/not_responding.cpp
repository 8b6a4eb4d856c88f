#include "velmorrane/shell/not_responding.hpp"

#include <utility>

#include "velmorrane/shell/webview.hpp"

namespace velmorrane::shell {

NotRespondingWatch::View& NotRespondingWatch::view(const std::string& label) {
  auto [found, added] = views_.try_emplace(label);
  if (added) {
    found->second.epoch = ++counter_;
    found->second.generation = ++counter_;
  }
  return found->second;
}

void NotRespondingWatch::next_generation(View& view) {
  view.generation = ++counter_;
  view.after_input = false;
  view.late = false;
  view.answered_in_a_row = 0;
}

void NotRespondingWatch::after(const std::string& label, std::chrono::milliseconds delay,
                               std::function<void(View&)> task) {
  toolkit_.dispatch_after(delay, [this, label, generation = view(label).generation, task = std::move(task)] {
    auto found = views_.find(label);
    if (found != views_.end() && found->second.generation == generation) task(found->second);
  });
}

void NotRespondingWatch::ask(const std::string& label, View& view) {
  view.asking = true;
  toolkit_.ask_page(label, [this, label, epoch = view.epoch] {
    auto found = views_.find(label);
    if (found == views_.end() || found->second.epoch != epoch) return;
    View& answered = found->second;
    answered.asking = false;
    ++answered.answers;
    if (!answered.shown) return;
    // A look answered late starts the count again; the next goes a second
    // after the answer, so the count spans as many seconds.
    if (!std::exchange(answered.late, false) && ++answered.answered_in_a_row >= ANSWERED_TO_HIDE)
      return hide(label, answered);
    after(label, STAY_LOOK, [this, label](View&) { stay_look(label); });
  });
}

void NotRespondingWatch::input(const std::string& label) {
  View& v = view(label);
  if (v.shown || v.after_input) return;
  v.after_input = true;
  after(label, ENGINE_WAITS, [this, label](View& waited) {
    // After Wait the engine reports no more while the process stays
    // silent: its last report stands.
    if (waited.engine_silent) return show(label, waited);
    const auto seen = waited.answers;
    if (!waited.asking) ask(label, waited);
    after(label, LOOK_WAITS, [this, label, seen](View& looked) {
      looked.after_input = false;
      if (looked.answers == seen) show(label, looked);
    });
  });
}

void NotRespondingWatch::engine_reports(const std::string& label, bool responding) {
  View& v = view(label);
  v.engine_silent = !responding;
  if (responding) return;
  if (v.shown) {
    v.answered_in_a_row = 0;
    return say_again(label, v);
  }
  // The engine also reports with no input given (a page loading on a busy
  // machine): its report then stands for the person's next input, which
  // brings the bar 3 s later while the engine still says so.
  if (v.after_input) show(label, v);
}

void NotRespondingWatch::show(const std::string& label, View& v) {
  next_generation(v);
  v.shown = true;
  const auto text = text_(label);
  v.said = text.title + "\n" + text.detail;
  toolkit_.show_not_responding(label, text);
  stay_look(label);
}

void NotRespondingWatch::say_again(const std::string& label, View& v) {
  const auto text = text_(label);
  if (v.said == text.title + "\n" + text.detail) return;
  v.said = text.title + "\n" + text.detail;
  toolkit_.show_not_responding(label, text);
}

void NotRespondingWatch::hide(const std::string& label, View& v) {
  next_generation(v);
  v.shown = false;
  toolkit_.hide_not_responding(label);
}

void NotRespondingWatch::stay_look(const std::string& label) {
  View& v = view(label);
  if (!v.shown) return;
  // A message still on its way is late already: its answer brings the
  // next look.
  if (v.asking) {
    v.late = true;
    return;
  }
  const auto seen = v.answers;
  ask(label, v);
  after(label, LOOK_WAITS, [this, label, seen](View& looked) {
    if (looked.answers != seen) return;
    looked.answered_in_a_row = 0;
    looked.late = true;
    // The sites open may have changed since it showed.
    say_again(label, looked);
  });
}

void NotRespondingWatch::answered(const std::string& label) {
  View& v = view(label);
  next_generation(v);
  v.shown = false;
}

void NotRespondingWatch::ended(const std::string& label) {
  toolkit_.hide_not_responding(label);
  // The next process answers for itself.
  views_.erase(label);
}

void NotRespondingWatch::closed(const std::string& label) { views_.erase(label); }

void NotRespondingWatch::pages_changed() {
  for (auto& [label, view] : views_)
    if (view.shown) say_again(label, view);
}

}  // namespace velmorrane::shell
