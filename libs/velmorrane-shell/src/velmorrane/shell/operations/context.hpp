// What every group of page operations shares: the host's hooks and settings,
// the pages and what they own (objects, listeners), the menus on screen, and
// the argument checks more than one group makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/shell/app.hpp"
#include "velmorrane/shell/operations/args.hpp"
#include "velmorrane/shell/operations/events.hpp"
#include "velmorrane/shell/operations/hooks.hpp"
#include "velmorrane/shell/operations/objects.hpp"
#include "velmorrane/shell/operations/page_key.hpp"
#include "velmorrane/shell/operations/paths.hpp"
#include "velmorrane/shell/operations/table.hpp"

namespace velmorrane::shell {

// The DOM events a page receives on its window object (CustomEvent detail):
// a page event it listens for, an application event, a menu item activated.
inline constexpr const char* PAGE_EVENT = "velmorrane:event";
inline constexpr const char* APP_EVENT = "velmorrane:app";
inline constexpr const char* MENU_EVENT = "velmorrane:menu";

// The detail members besides the listener's id of a page or application
// event: {"event": name, "payload": payload}.
std::string event_fields(const std::string& event, const std::string& payload_json);

// Ids as a page's numbers hold them exactly.
inline constexpr std::uint64_t MAX_ID = (std::uint64_t(1) << 53) - 1;

// A pop-up menu a page asked for, waiting to be shown.
struct WaitingPopup {
  std::string window;  // where it shows
  PageKey page;        // the page that asked
  MenuNode menu;
  Point at;
  Responder respond;
};

struct OperationsHost {
  PageHooks& hooks;
  const AppContext& context;
  // The open windows; those the program opened keep their pages' share of
  // every total.
  const WindowRecords& windows;
  // The labels of the open windows, in order.
  std::function<std::vector<std::string>()> window_labels;
  std::optional<std::filesystem::path> resource_dir;
  EnvironmentReader environment = process_environment();
};

class OperationContext {
 public:
  explicit OperationContext(OperationsHost h) : host(std::move(h)) {}

  OperationsHost host;
  PageTracker pages;
  ObjectTable objects{host.windows};
  EventRouter events;
  // Shared with the deliveries' answers, which may come after it is gone.
  std::shared_ptr<InFlight> in_flight = std::make_shared<InFlight>();
  std::optional<std::uint64_t> app_menu;
  std::map<std::string, std::uint64_t> window_menus;
  std::optional<std::uint64_t> window_list_menu;
  std::optional<std::uint64_t> help_menu;
  // At most one for the whole program, since only one pop-up menu shows at
  // a time: shown once the calls waiting now are handled.
  std::optional<WaitingPopup> waiting_popup;

  bool is_open(const std::string& label) const;
  // The optional window argument `key`, else the calling window.
  Result<std::string> window_arg(const OperationArgs& a, const OperationCall& c,
                                 std::string_view key = "label") const;
  Result<NativeObject*> object_arg(const OperationArgs& a, const OperationCall& c, std::string_view key);
  Result<SharedImage> image_arg(const OperationArgs& a, const OperationCall& c, std::string_view key);
  Result<std::string> event_arg(const OperationArgs& a) const;

  // A listener of the calling page, and its removal by id.
  Result<Json> listen(const OperationCall& c, ListenerKind kind, const std::string& event);
  Result<Json> unlisten(const OperationArgs& a, const OperationCall& c, ListenerKind kind);

  // Fires `dom_event` for the listeners of each document in `to` whose page
  // is current: one delivery per document, with detail {id, ...fields} for
  // each of its ids. With `emitter`, the deliveries count against that page's
  // and all pages' bytes in flight until their documents answer, and nothing
  // is sent when they would pass a bound.
  Status deliver(const std::vector<DocumentListeners>& to, const char* dom_event,
                 const std::string& fields_json, const PageKey* emitter = nullptr);
  void emit_app_event(const std::string& event, const Json& payload);

  // Menus on screen.
  std::optional<std::uint64_t> menu_of_window(const std::string& label) const;
  // Refused when `menu` would draw more than MAX_MENU_ENTRIES_SHOWN entries.
  Status check_shown_size(std::uint64_t menu) const;
  // Refused when a menu bar showing `id` (or a menu holding it) draws too
  // many entries.
  Status check_menu_bars_holding(std::uint64_t id) const;
  // Draws the window's menu bar; when that fails (out of memory) the window
  // shows none and the error is returned.
  Status draw_menu_bar(const std::string& label);
  void show_menu_bar(const std::string& label) { (void)draw_menu_bar(label); }
  // The windows whose menu bar shows `id` (or a menu holding it).
  std::vector<std::string> windows_showing(std::uint64_t id) const;
  void refresh_menu_bars(std::uint64_t id);
  // Shows `popup` once the calls waiting now are handled, unless a newer one
  // of any window replaces it first: the older is then answered as a
  // dismissed menu is, never shown.
  void request_popup(WaitingPopup popup);
  // Forgets the shown menus among `gone` and redraws what showed them.
  void forget_menus(const std::vector<std::uint64_t>& gone);
  // What the window's page owned goes.
  void release_page(const std::string& label);

 private:
  void show_waiting_popup();
  // Tasks left with the toolkit find the context gone through it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmorrane::shell
