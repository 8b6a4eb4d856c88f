/*
 * Answers repeated print requests as cancelled for a growing span after an unprinted close.
 */
#include "velmorrane/shell/print_hold.hpp"

#include <algorithm>

namespace velmorrane::shell {

bool PrintHold::hold_back(Clock::time_point now) {
  if (!closed_unprinted_ || now - *closed_unprinted_ >= span_) return false;
  // The span runs 10, 20, 40, 80, 160, then 300 seconds.
  span_ = std::min(span_ * 2, LONGEST_SPAN);
  return true;
}

void PrintHold::closed(bool printed, Clock::time_point now) {
  if (!printed) {
    closed_unprinted_ = now;
    return;
  }
  closed_unprinted_.reset();
  span_ = FIRST_SPAN;
}

}  // namespace velmorrane::shell
