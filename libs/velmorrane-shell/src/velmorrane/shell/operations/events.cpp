#include "velmorrane/shell/operations/events.hpp"

#include <algorithm>

namespace velmorrane::shell {

Status check_event_name(const std::string& name) {
  if (name.empty() || name.size() > MAX_EVENT_NAME_BYTES)
    return fail("must be from 1 to " + std::to_string(MAX_EVENT_NAME_BYTES) + " bytes");
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == ':' || c == '/' || c == '.';
    if (!ok) return fail("may hold only letters, digits and - _ : / .");
  }
  return {};
}

Result<std::uint64_t> EventRouter::listen(const PageKey& owner, ListenerKind kind, const std::string& event) {
  auto held = std::count_if(listeners_.begin(), listeners_.end(),
                            [&](const Listener& l) { return l.owner == owner; });
  if (std::size_t(held) >= MAX_LISTENERS_PER_PAGE)
    return fail("a page may hold at most " + std::to_string(MAX_LISTENERS_PER_PAGE) + " listeners");
  auto id = next_id_++;
  listeners_.push_back({.id = id, .kind = kind, .owner = owner, .event = event});
  return id;
}

Status EventRouter::unlisten(const PageKey& owner, ListenerKind kind, std::uint64_t id) {
  auto found = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.id == id && l.kind == kind && l.owner == owner;
  });
  if (found == listeners_.end()) return fail("this page has no listener " + std::to_string(id));
  listeners_.erase(found);
  return {};
}

std::vector<Listener> EventRouter::listeners_of(ListenerKind kind, const std::string& event,
                                                const std::optional<std::string>& window) const {
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.kind != kind || l.event != event) continue;
    if (window && l.owner.label != *window) continue;
    out.push_back(l);
  }
  return out;
}

void EventRouter::release_window(const std::string& label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.owner.label == label; });
}

}  // namespace velmorrane::shell
