/*
 * Tells which bound a page would pass by taking more, testing its own share, the total, then the
 * pop-ups' room.
 */
#include "velmorrane/shell/operations/shares.hpp"

#include <algorithm>

namespace velmorrane::shell {

std::size_t popup_room(const ShareBound& bound, const WindowRecords& windows) {
  // The min keeps the subtraction from wrapping: with 30 per page of 100, two program windows
  // leave 40 and four leave 0.
  return bound.total - std::min(windows.program_windows() * bound.per_page, bound.total);
}

Past would_pass(const ShareBound& bound, const WindowRecords& windows, const std::string& label,
                const Held& held, std::size_t more) {
  // Written as subtractions: `more` comes from a page and may be huge.
  auto passes = [more](std::size_t now, std::size_t limit) { return more > limit || now > limit - more; };
  if (passes(held.page, bound.per_page)) return Past::Page;
  if (passes(held.all, bound.total)) return Past::All;
  if (!windows.program(label) && passes(held.popups, popup_room(bound, windows))) return Past::Popups;
  return Past::Nothing;
}

}  // namespace velmorrane::shell
