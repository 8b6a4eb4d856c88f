/*
 * Carries out the work that page operations share: checking arguments, sending events and keeping
 * menu bars and pop-ups on screen. The argument helpers read a value through OperationArgs, then
 * test it against the open windows, the object table or the event name rule, so the caller gets a
 * usable value or an error naming the argument. Events pass through deliver, which drops documents
 * no longer current and charges the emitter before sending. Menu bars are drawn through
 * menu_of_window and draw_menu_bar, so a window's own menu wins over app_menu. When a page goes,
 * its listeners are dropped first, then its objects, then the menu ids that named them.
 */
#include "velmorrane/shell/operations/context.hpp"

#include <algorithm>
#include <new>

#include "velmorrane/base/json.hpp"

namespace velmorrane::shell {

bool OperationContext::is_open(const std::string& label) const {
  auto labels = host.window_labels();
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

Result<std::string> OperationContext::window_arg(const OperationArgs& a, const OperationCall& c,
                                                 std::string_view key) const {
  VELMORRANE_TRY(label, a.optional_text(key, MAX_LABEL_BYTES));
  auto target = label.value_or(c.site.window_label);
  // The fallback is tested too, so a call whose own window has closed meanwhile is refused like a
  // wrong label.
  if (!is_open(target)) return a.invalid(key, "no window labelled " + target);
  return target;
}

Result<NativeObject*> OperationContext::object_arg(const OperationArgs& a, const OperationCall& c,
                                                   std::string_view key) {
  VELMORRANE_TRY(id, a.integer(key, MAX_ID));
  auto found = objects.find(c.page, id);
  if (!found) return a.invalid(key, found.error());
  return *found;
}

Result<SharedImage> OperationContext::image_arg(const OperationArgs& a, const OperationCall& c,
                                                std::string_view key) {
  VELMORRANE_TRY(object, object_arg(a, c, key));
  if (!object->image) return a.invalid(key, "must name an image");
  return object->image;
}

Result<std::string> OperationContext::event_arg(const OperationArgs& a) const {
  // Read with room for 128 * 4 = 512 bytes, so a name of 200 bytes still reaches check_event_name
  // and gets the message that states the allowed length.
  VELMORRANE_TRY(name, a.text("event", MAX_EVENT_NAME_BYTES * 4));
  if (auto ok = check_event_name(name); !ok) return a.invalid("event", ok.error());
  return name;
}

Result<Json> OperationContext::listen(const OperationCall& c, ListenerKind kind, const std::string& event) {
  VELMORRANE_TRY(id, events.listen(c.page, kind, event));
  return Json(id);
}

Result<Json> OperationContext::unlisten(const OperationArgs& a, const OperationCall& c, ListenerKind kind) {
  VELMORRANE_TRY(id, a.integer("id", MAX_ID));
  // The kind must match as well as the page, so the id of a page-event listener cannot be removed
  // as an application one.
  if (auto done = events.unlisten(c.page, kind, id); !done) return a.invalid("id", done.error());
  return Json(nullptr);
}

// Splices the payload in as text, so it is not parsed and serialized again: event "a" with payload
// [1] gives {"event":"a","payload":[1]}. The payload must already be valid JSON, since nothing
// here checks it.
std::string event_fields(const std::string& event, const std::string& payload_json) {
  auto head = to_compact_json(Json{{"event", event}});
  head.pop_back();
  return head + ",\"payload\":" + payload_json + "}";
}

Status OperationContext::deliver(const std::vector<DocumentListeners>& to, const char* dom_event,
                                 const std::string& fields_json, const PageKey* emitter) {
  // What one delivery costs on its way: its text and its ids.
  auto bytes_of = [&](const DocumentListeners& d) {
    // With 100 bytes of fields and 3 ids this is 100 + 3 * 8 = 124.
    return fields_json.size() + d.ids.size() * sizeof(std::uint64_t);
  };
  // Points into `to`, which must stay unchanged until the loop below has ended.
  std::vector<const DocumentListeners*> shown;
  std::size_t cost = 0;
  for (const auto& d : to) {
    if (!pages.is_current(d.document)) continue;
    shown.push_back(&d);
    cost += bytes_of(d);
  }
  if (emitter != nullptr) {
    // The whole cost is taken before the first delivery goes out, so a refusal never leaves some
    // documents served and others not.
    if (auto taken = in_flight->take(*emitter, cost, host.windows); !taken) return taken;
  }
  for (const auto* d : shown) {
    // Each answer gives back its own document's share, and the shares add up to the cost taken
    // above. The key is copied because `emitter` need not outlive this call.
    std::function<void()> done = [] {};
    if (emitter != nullptr)
      done = [ledger = std::weak_ptr<InFlight>(in_flight), key = *emitter, bytes = bytes_of(*d)] {
        if (auto held = ledger.lock()) held->release(key, bytes);
      };
    host.hooks.deliver(d->document.label, d->document.document,
                       Delivery{.name = dom_event, .ids = d->ids, .fields_json = fields_json},
                       std::move(done));
  }
  return {};
}

// Without an emitter nothing is charged, and deliver then has no failure to report, so its result
// can be dropped.
void OperationContext::emit_app_event(const std::string& event, const Json& payload) {
  (void)deliver(events.documents_of(ListenerKind::Application, event), APP_EVENT,
                event_fields(event, to_compact_json(payload)));
}

std::optional<std::uint64_t> OperationContext::menu_of_window(const std::string& label) const {
  if (auto found = window_menus.find(label); found != window_menus.end()) return found->second;
  return app_menu;
}

Status OperationContext::check_shown_size(std::uint64_t menu) const {
  if (objects.entries_shown(menu) <= MAX_MENU_ENTRIES_SHOWN) return {};
  return fail("a menu bar or pop-up menu shows at most " + std::to_string(MAX_MENU_ENTRIES_SHOWN) +
              " entries over all its submenus (an item in two submenus counts twice)");
}

Status OperationContext::check_menu_bars_holding(std::uint64_t id) const {
  std::vector<std::uint64_t> bars;
  // The application's menu is checked whether or not a window shows it at the moment.
  if (app_menu) bars.push_back(*app_menu);
  for (const auto& [label, menu] : window_menus) bars.push_back(menu);
  for (auto bar : bars)
    if (bar == id || objects.contains(bar, id))
      if (auto ok = check_shown_size(bar); !ok) return ok;
  return {};
}

Status OperationContext::draw_menu_bar(const std::string& label) {
  // Starts as success, so a window with no menu has its bar cleared and reports no error.
  Status shown;
  // Drawing runs outside any call too (a window opens, a page goes): running
  // out of memory leaves the window without a bar rather than ending the
  // process.
  try {
    if (auto menu = menu_of_window(label)) {
      auto node = objects.snapshot(*menu);
      // The host gets a pointer to a local snapshot, which is gone once this block ends. On
      // failure control falls through to the clearing call below.
      shown = host.hooks.set_window_menu(label, &node);
      if (shown) return shown;
    }
  } catch (const std::bad_alloc&) {
    shown = fail("not enough memory to draw the menu bar");
  }
  (void)host.hooks.set_window_menu(label, nullptr);
  return shown;
}

std::vector<std::string> OperationContext::windows_showing(std::uint64_t id) const {
  std::vector<std::string> out;
  for (const auto& label : host.window_labels()) {
    auto menu = menu_of_window(label);
    if (menu && (*menu == id || objects.contains(*menu, id))) out.push_back(label);
  }
  return out;
}

void OperationContext::refresh_menu_bars(std::uint64_t id) {
  // A window whose bar cannot be drawn ends up without one, and the loop goes on to the rest.
  for (const auto& label : windows_showing(id)) show_menu_bar(label);
}

// Clears every stored id found in `gone` before drawing anything, since drawing looks the stored
// ids up in the object table. If window "a" had menu 7 of its own, app_menu is 3 and 7 goes, "a"
// is redrawn with 3.
void OperationContext::forget_menus(const std::vector<std::uint64_t>& gone) {
  auto is_gone = [&](std::uint64_t id) { return std::find(gone.begin(), gone.end(), id) != gone.end(); };
  bool all = false;
  if (app_menu && is_gone(*app_menu)) {
    app_menu.reset();
    all = true;
  }
  if (window_list_menu && is_gone(*window_list_menu)) window_list_menu.reset();
  if (help_menu && is_gone(*help_menu)) help_menu.reset();
  std::vector<std::string> redraw;
  for (auto it = window_menus.begin(); it != window_menus.end();) {
    if (is_gone(it->second)) {
      redraw.push_back(it->first);
      it = window_menus.erase(it);
    } else {
      ++it;
    }
  }
  // Goes by the open windows, so a label in `redraw` whose window has closed is not drawn.
  for (const auto& label : host.window_labels())
    if (all || std::find(redraw.begin(), redraw.end(), label) != redraw.end()) show_menu_bar(label);
}

void OperationContext::request_popup(WaitingPopup popup) {
  // Only one pop-up menu shows at a time, and it closes when the next one
  // shows: one that would show only to close is answered as that one would
  // be. With one request waiting for the whole program, the menus pages ask
  // for faster than they can be drawn cost one drawing per turn of the main
  // loop, whichever windows they come from.
  const bool first = !waiting_popup;
  if (!first) waiting_popup->respond(Json(nullptr));
  // Later requests reuse the task the first one scheduled: if A, B and C arrive before it runs, A
  // and B are answered with null and C is the one shown.
  waiting_popup = std::move(popup);
  if (first)
    host.hooks.when_idle([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) show_waiting_popup();
    });
}

void OperationContext::show_waiting_popup() {
  if (!waiting_popup) return;
  auto popup = std::move(*waiting_popup);
  // The slot is emptied before the host or the responder is called, so a request made from within
  // those calls counts as a first one and schedules its own task.
  waiting_popup.reset();
  // The page that asked, or the window, went meanwhile: nothing to show.
  if (!is_open(popup.window) || !pages.is_current(popup.page)) return popup.respond(Json(nullptr));
  auto shown = host.hooks.popup_menu(popup.window, popup.menu, popup.at);
  popup.respond(shown ? Result<Json>(Json(nullptr)) : Result<Json>(shown.take_error()));
}

void OperationContext::release_page(const std::string& label) {
  events.release_window(label);
  forget_menus(objects.release_window(label));
}

}  // namespace velmorrane::shell
