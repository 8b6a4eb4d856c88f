// The print requests of one window's pages. The print dialog holds its
// window's web process until it closes, so a page that asks again each time
// the person closes it unprinted would keep every window of that process,
// and the person, behind one dialog after another.
#pragma once

#include <chrono>
#include <optional>

namespace velmorrane::shell {

class PrintHold {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration FIRST_SPAN = std::chrono::seconds(10);
  static constexpr Clock::duration LONGEST_SPAN = std::chrono::minutes(5);

  // A print request at `now`: true when it is answered at once as cancelled,
  // with no dialog. So is each request within the span of the last dialog
  // closing unprinted, the span starting at FIRST_SPAN and doubling with
  // each request so answered, up to LONGEST_SPAN.
  bool hold_back(Clock::time_point now);
  // The print dialog closed at `now`; `printed` when the person printed
  // (false where the toolkit cannot tell). A print resets the span.
  void closed(bool printed, Clock::time_point now);

 private:
  std::optional<Clock::time_point> closed_unprinted_;
  Clock::duration span_ = FIRST_SPAN;
};

}  // namespace velmorrane::shell
