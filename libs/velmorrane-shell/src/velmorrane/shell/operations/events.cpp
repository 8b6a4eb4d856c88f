/*
 * Keeps the listeners of all pages in one flat list and counts the bytes of deliveries still
 * unanswered. EventRouter adds and removes listeners by owner and groups the matching ones by
 * document. InFlight is the ledger beside it: take must succeed before the deliveries are sent,
 * and release gives the same bytes back as they are answered. Its total stays equal to the sum of
 * its per-page entries, so both have to change together.
 */
#include "velmorrane/shell/operations/events.hpp"

#include <algorithm>
#include <iterator>

namespace velmorrane::shell {

Status check_event_name(const std::string& name) {
  if (name.empty() || name.size() > MAX_EVENT_NAME_BYTES)
    return fail("must be from 1 to " + std::to_string(MAX_EVENT_NAME_BYTES) + " bytes");
  // Works on bytes, so any non-ASCII character fails at its first byte.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == ':' || c == '/' || c == '.';
    if (!ok) return fail("may hold only letters, digits and - _ : / .");
  }
  return {};
}

Result<std::uint64_t> EventRouter::listen(const PageKey& owner, ListenerKind kind, const std::string& event) {
  // Counts listeners of both kinds together, so the 257th is refused however they are divided.
  auto held = std::count_if(listeners_.begin(), listeners_.end(),
                            [&](const Listener& l) { return l.owner == owner; });
  if (std::size_t(held) >= MAX_LISTENERS_PER_PAGE)
    return fail("a page may hold at most " + std::to_string(MAX_LISTENERS_PER_PAGE) + " listeners");
  // One counter serves all pages and kinds, and an id is not handed out again after its listener
  // is removed.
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

std::vector<DocumentListeners> EventRouter::documents_of(ListenerKind kind, const std::string& event,
                                                         const std::optional<std::string>& window) const {
  std::vector<DocumentListeners> out;
  for (const auto& l : listeners_) {
    if (l.kind != kind || l.event != event) continue;
    if (window && l.owner.label != *window) continue;
    // The document token is compared besides the page itself, so listeners registered by different
    // documents are not merged into one delivery. With ids 1 and 3 from document A and 2 from
    // document B, the result is A with {1, 3}, then B with {2}.
    auto same = std::find_if(out.begin(), out.end(), [&](const DocumentListeners& d) {
      return d.document == l.owner && d.document.document == l.owner.document;
    });
    if (same == out.end()) {
      out.push_back({.document = l.owner, .ids = {}});
      // Set again after push_back, which may have moved the elements and invalidated the old
      // iterator.
      same = std::prev(out.end());
    }
    same->ids.push_back(l.id);
  }
  return out;
}

Status InFlight::take(const PageKey& emitter, std::size_t bytes, const WindowRecords& windows) {
  auto mib = [](std::size_t n) { return std::to_string(n / (1024 * 1024)) + " MiB"; };
  Held held{.page = of(emitter), .popups = 0, .all = total_};
  // Sums over all windows the program did not open, the emitter's own bytes included if it is in
  // one.
  for (const auto& [page, n] : pages_)
    if (!windows.program(page.first)) held.popups += n;
  switch (would_pass(IN_FLIGHT_BOUND, windows, emitter.label, held, bytes)) {
    case Past::Page:
      return fail("this page's events not yet delivered would pass " + mib(MAX_IN_FLIGHT_PER_PAGE) +
                  "; emit again once its listeners have received them");
    case Past::All:
      return fail("the events of all pages not yet delivered would pass " + mib(MAX_IN_FLIGHT_TOTAL) +
                  "; emit again once their listeners have received them");
    case Past::Popups:
      return fail("the events of pop-up windows' pages not yet delivered would pass " +
                  mib(popup_room(IN_FLIGHT_BOUND, windows)) +
                  "; emit again once their listeners have received them");
    case Past::Nothing: break;
  }
  // A zero charge must leave no entry: with no delivery under way, no release would come to erase
  // it.
  if (bytes == 0) return {};
  pages_[{emitter.label, emitter.generation}] += bytes;
  total_ += bytes;
  return {};
}

void InFlight::release(const PageKey& emitter, std::size_t bytes) {
  auto found = pages_.find({emitter.label, emitter.generation});
  if (found == pages_.end()) return;
  // Clamped because the counts are unsigned and would wrap: releasing 150 where 100 are held takes
  // 100 from both the page and the total.
  bytes = std::min(bytes, found->second);
  found->second -= bytes;
  total_ -= bytes;
  if (found->second == 0) pages_.erase(found);
}

std::size_t InFlight::of(const PageKey& emitter) const {
  auto found = pages_.find({emitter.label, emitter.generation});
  return found == pages_.end() ? 0 : found->second;
}

void EventRouter::release_window(const std::string& label) {
  // Matches by label alone, so listeners left by any earlier page of the window go too.
  std::erase_if(listeners_, [&](const Listener& l) { return l.owner.label == label; });
}

}  // namespace velmorrane::shell
