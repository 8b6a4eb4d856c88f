#include "velmorrane/shell/operations/shares.hpp"

#include <algorithm>

namespace velmorrane::shell {

const ProgramWindows& ProgramWindows::none() {
  static const ProgramWindows empty;
  return empty;
}

void ProgramWindows::opened(const std::string& label, bool program) {
  if (program)
    labels_.insert(label);
  else
    labels_.erase(label);
}

std::size_t ProgramWindows::popup_room(const ShareBound& bound) const {
  return bound.total - std::min(labels_.size() * bound.per_page, bound.total);
}

Past ProgramWindows::would_pass(const ShareBound& bound, const std::string& label, const Held& held,
                                std::size_t more) const {
  // Written as subtractions: `more` comes from a page and may be huge.
  auto passes = [more](std::size_t now, std::size_t limit) { return more > limit || now > limit - more; };
  if (passes(held.page, bound.per_page)) return Past::Page;
  if (passes(held.all, bound.total)) return Past::All;
  if (!contains(label) && passes(held.popups, popup_room(bound))) return Past::Popups;
  return Past::Nothing;
}

}  // namespace velmorrane::shell
