// The event router: pages listen for named events, and an event reaches
// every listener of its name (or those in one window). Listeners belong to the
// page that registered them and go with it. An event goes once to each
// document that listens, with the ids of its listeners there, and what a
// page's emits have on their way is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/operations/page_key.hpp"
#include "velmorrane/shell/operations/shares.hpp"

namespace velmorrane::shell {

inline constexpr std::size_t MAX_LISTENERS_PER_PAGE = 256;
inline constexpr std::size_t MAX_EVENT_NAME_BYTES = 128;
// An event's payload is serialized once and sent once to each listening
// document, whatever its listeners there.
inline constexpr std::size_t MAX_PAYLOAD_BYTES = 64 * 1024;
// The bytes of deliveries a page's emits have sent and their documents have
// not yet answered, and the same over all pages.
inline constexpr std::size_t MAX_IN_FLIGHT_PER_PAGE = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_IN_FLIGHT_TOTAL = 16 * 1024 * 1024;
inline constexpr ShareBound IN_FLIGHT_BOUND{.per_page = MAX_IN_FLIGHT_PER_PAGE, .total = MAX_IN_FLIGHT_TOTAL};

// Page events and the application's own events are listened for apart.
enum class ListenerKind { Page, Application };

struct Listener {
  std::uint64_t id = 0;
  ListenerKind kind = ListenerKind::Page;
  PageKey owner;
  std::string event;
};

// The listeners of one document an event reaches: one delivery.
struct DocumentListeners {
  PageKey document;  // the page, with the listening document's token
  std::vector<std::uint64_t> ids;
};

// Event names: 1 to 128 of A-Z a-z 0-9 - _ : / .
Status check_event_name(const std::string& name);

// The bytes of deliveries on their way, per emitting page and in all.
class InFlight {
 public:
  // Counts `bytes` more for `emitter`, or refuses (counting nothing) when
  // that would carry the page, the pop-ups' pages (the windows of `windows`
  // the program did not open) or all pages over their bound.
  Status take(const PageKey& emitter, std::size_t bytes, const WindowRecords& windows);
  void release(const PageKey& emitter, std::size_t bytes);
  std::size_t of(const PageKey& emitter) const;
  std::size_t total() const { return total_; }

 private:
  std::map<std::pair<std::string, std::uint64_t>, std::size_t> pages_;
  std::size_t total_ = 0;
};

class EventRouter {
 public:
  Result<std::uint64_t> listen(const PageKey& owner, ListenerKind kind, const std::string& event);
  // Only the page that registered a listener may remove it.
  Status unlisten(const PageKey& owner, ListenerKind kind, std::uint64_t id);
  // The listeners an event reaches, grouped by the document that registered
  // them: documents in the order of their first such listener, ids in the
  // order they registered. With `window`, only those of pages in that window.
  std::vector<DocumentListeners> documents_of(ListenerKind kind, const std::string& event,
                                              const std::optional<std::string>& window = std::nullopt) const;
  // Drops every listener of pages in the window.
  void release_window(const std::string& label);
  std::size_t size() const { return listeners_.size(); }

 private:
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace velmorrane::shell
