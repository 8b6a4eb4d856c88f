/*
 * Keeps the open windows in a map by label and decides when a script dialog is answered without
 * being shown. Opening copies ancestry from the opener's record, and closing strikes the label
 * from the records that still name it. The dialog classes read no clock; they compare the times
 * callers pass in.
 */
#include "velmorrane/shell/window_records.hpp"

#include <algorithm>

namespace velmorrane::shell {

bool DialogFlood::answer_at_once(Clock::time_point now) {
  // Every dialog counts, those answered at once too: a page that keeps
  // asking stays answered until it lets SPAN pass without a dialog.
  if (!asked_.empty() && now - asked_.back() >= SPAN) {
    asked_.clear();
    flooding_ = false;
  }
  // Trims to two entries at most, so with the push below the queue never exceeds three.
  while (!asked_.empty() && (now - asked_.front() >= SPAN || asked_.size() > SHOWN_WITHIN))
    asked_.pop_front();
  // Dialogs at 0, 1 and 2 s set this on the third; at 0, 6 and 12 s the first has expired, so it
  // stays unset.
  if (asked_.size() >= SHOWN_WITHIN) flooding_ = true;
  asked_.push_back(now);
  return flooding_;
}

bool DialogSilence::offer(Clock::time_point now) {
  const bool offered = last_ && now - *last_ < SPAN;
  last_ = now;
  return offered;
}

void DialogSilence::closed(Clock::time_point now, bool silence) {
  // Restarts the span at closing, so time spent reading a dialog doesn't use it up.
  last_ = now;
  silenced_ = silenced_ || silence;
}

WindowRecord& WindowRecords::open(const std::string& label, const std::string& opener, bool outside) {
  WindowRecord record;
  record.label = label;
  record.program = opener.empty();
  record.outside = outside;
  if (record.program) {
    record.root = label;
  } else if (const auto* from = find(opener)) {
    record.root = from->root;
    record.popup_openers = from->popup_openers;
    // If program window main opens a and a opens b, b gets openers {a} and root main.
    if (!from->program) record.popup_openers.push_back(opener);
  }
  return windows_[label] = std::move(record);
}

void WindowRecords::close(const std::string& label) {
  windows_.erase(label);
  for (auto& [_, window] : windows_) {
    // Otherwise a later window reusing the label would pass for the root of these pop-ups.
    if (window.root == label) window.root.clear();
    std::erase(window.popup_openers, label);
  }
}

const WindowRecords& WindowRecords::none() {
  static const WindowRecords empty;
  return empty;
}

const WindowRecord* WindowRecords::find(const std::string& label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

WindowRecord* WindowRecords::find(const std::string& label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

bool WindowRecords::program(const std::string& label) const {
  const auto* window = find(label);
  return window != nullptr && window->program;
}

std::size_t WindowRecords::popups(bool outside_only) const {
  return std::size_t(std::count_if(windows_.begin(), windows_.end(), [&](const auto& entry) {
    return !entry.second.program && (!outside_only || entry.second.outside);
  }));
}

std::size_t WindowRecords::program_windows() const { return windows_.size() - popups(); }

std::vector<std::string> WindowRecords::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

}  // namespace velmorrane::shell
