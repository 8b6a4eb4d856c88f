// The event router: pages listen for named events, and an event reaches
// every listener of its name (or those in one window). Listeners belong to the
// page that registered them and go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/operations/page_key.hpp"

namespace velmorrane::shell {

inline constexpr std::size_t MAX_LISTENERS_PER_PAGE = 256;
inline constexpr std::size_t MAX_EVENT_NAME_BYTES = 128;
// An event's payload goes to every listener in a copy of its own.
inline constexpr std::size_t MAX_PAYLOAD_BYTES = 64 * 1024;

// Page events and the application's own events are listened for apart.
enum class ListenerKind { Page, Application };

struct Listener {
  std::uint64_t id = 0;
  ListenerKind kind = ListenerKind::Page;
  PageKey owner;
  std::string event;
};

// Event names: 1 to 128 of A-Z a-z 0-9 - _ : / .
Status check_event_name(const std::string& name);

class EventRouter {
 public:
  Result<std::uint64_t> listen(const PageKey& owner, ListenerKind kind, const std::string& event);
  // Only the page that registered a listener may remove it.
  Status unlisten(const PageKey& owner, ListenerKind kind, std::uint64_t id);
  // The listeners an event reaches, in the order they registered; with
  // `window`, only those of pages in that window.
  std::vector<Listener> listeners_of(ListenerKind kind, const std::string& event,
                                     const std::optional<std::string>& window = std::nullopt) const;
  // Drops every listener of pages in the window.
  void release_window(const std::string& label);
  std::size_t size() const { return listeners_.size(); }

 private:
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace velmorrane::shell
