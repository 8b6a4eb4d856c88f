#include "velmorrane/shell/operations/page_operations.hpp"

#include <unistd.h>
#include <algorithm>
#include <map>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/shell/operations/args.hpp"
#include "velmorrane/shell/operations/events.hpp"
#include "velmorrane/shell/operations/objects.hpp"
#include "velmorrane/shell/operations/page_key.hpp"
#include "velmorrane/shell/webview.hpp"

#ifndef VELMORRANE_SHELL_VERSION
#define VELMORRANE_SHELL_VERSION "0.0.0"
#endif

namespace velmorrane::shell {
namespace {

constexpr std::uint64_t MAX_ID = (std::uint64_t(1) << 53) - 1;  // exact in a page's numbers

Json point_json(const Point& p) { return {{"x", p.x}, {"y", p.y}}; }
Json extent_json(const Extent& e) { return {{"width", e.width}, {"height", e.height}}; }

Json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name ? Json(*m.name) : Json(nullptr)},
          {"position", point_json(m.bounds.position)},
          {"size", extent_json(m.bounds.size)},
          {"scale_factor", m.scale_factor},
          {"work_area",
           {{"position", point_json(m.work_area.position)}, {"size", extent_json(m.work_area.size)}}}};
}

bool holds(const Rect& r, const Point& p) {
  return p.x >= r.position.x && p.y >= r.position.y && p.x < r.position.x + r.size.width &&
         p.y < r.position.y + r.size.height;
}

std::string current_folder() {
  std::string buffer(MAX_PATH_BYTES, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.c_str();
}

}  // namespace

struct PageOperations::Impl {
  struct Call {
    const CallSite& site;
    PageKey page;
  };
  using Handler = Result<Json> (Impl::*)(const OperationArgs&, const Call&);
  struct Entry {
    std::vector<std::string_view> keys;
    Handler handler;
  };

  OperationsHost host;
  PageTracker pages;
  ObjectTable objects;
  EventRouter events;
  std::optional<std::uint64_t> app_menu;
  std::map<std::string, std::uint64_t> window_menus;
  std::optional<std::uint64_t> window_list_menu;
  std::optional<std::uint64_t> help_menu;

  explicit Impl(OperationsHost h) : host(std::move(h)) {}

  static const std::map<std::string, Entry, std::less<>>& table();

  // --- shared checks -------------------------------------------------------

  bool is_open(const std::string& label) const {
    auto labels = host.window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  }

  // The optional window argument `key`, else the calling window.
  Result<std::string> window_arg(const OperationArgs& a, const Call& c,
                                 std::string_view key = "label") const {
    VELMORRANE_TRY(label, a.optional_text(key, MAX_LABEL_BYTES));
    auto target = label.value_or(c.site.window_label);
    if (!is_open(target)) return a.invalid(key, "no window labelled " + target);
    return target;
  }

  Result<WindowInfo> window_info(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(label, window_arg(a, c));
    auto info = host.toolkit.window_info(label);
    if (!info) return fail("the window " + label + " cannot be read");
    return *info;
  }

  Result<NativeObject*> object_arg(const OperationArgs& a, const Call& c, std::string_view key) {
    VELMORRANE_TRY(id, a.integer(key, MAX_ID));
    auto found = objects.find(c.page, id);
    if (!found) return a.invalid(key, found.error());
    return *found;
  }

  Result<MenuObject*> menu_arg(const OperationArgs& a, const Call& c, std::string_view key,
                               std::initializer_list<MenuKind> kinds) {
    VELMORRANE_TRY(object, object_arg(a, c, key));
    if (!object->menu || std::find(kinds.begin(), kinds.end(), object->menu->kind) == kinds.end()) {
      std::string names;
      for (auto k : kinds) names += (names.empty() ? "" : " or ") + menu_kind_name(k);
      return a.invalid(key, "must name a " + names);
    }
    return &*object->menu;
  }

  Result<std::string> event_arg(const OperationArgs& a) {
    VELMORRANE_TRY(name, a.text("event", MAX_EVENT_NAME_BYTES * 4));
    if (auto ok = check_event_name(name); !ok) return a.invalid("event", ok.error());
    return name;
  }

  // `payload_json` is serialized once per event, whatever the number of
  // listeners.
  void deliver(const Listener& l, const char* dom_event, const std::string& payload_json) {
    if (!pages.is_current(l.owner)) return;
    auto head = to_compact_json(Json{{"id", l.id}, {"event", l.event}});
    head.pop_back();
    host.toolkit.deliver_event(l.owner.label, dom_event, head + ",\"payload\":" + payload_json + "}");
  }

  void emit_app_event(const std::string& event, const Json& payload) {
    auto text = to_compact_json(payload);
    for (const auto& l : events.listeners_of(ListenerKind::Application, event)) deliver(l, APP_EVENT, text);
  }

  // --- menus on screen -----------------------------------------------------

  std::optional<std::uint64_t> menu_of_window(const std::string& label) const {
    if (auto found = window_menus.find(label); found != window_menus.end()) return found->second;
    return app_menu;
  }

  void show_menu_bar(const std::string& label) {
    auto menu = menu_of_window(label);
    if (!menu) return host.toolkit.set_window_menu(label, nullptr);
    auto node = objects.snapshot(*menu);
    host.toolkit.set_window_menu(label, &node);
  }

  // Every window whose menu bar shows `id` (or a menu holding it) again.
  void refresh_menu_bars(std::uint64_t id) {
    for (const auto& label : host.window_labels()) {
      auto menu = menu_of_window(label);
      if (menu && (*menu == id || objects.contains(*menu, id))) show_menu_bar(label);
    }
  }

  void item_changed(std::uint64_t id) { host.toolkit.update_menu_item(objects.snapshot(id)); }

  // Forgets the shown menus among `gone` and redraws what showed them.
  void forget_menus(const std::vector<std::uint64_t>& gone) {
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
    for (const auto& label : host.window_labels())
      if (all || std::find(redraw.begin(), redraw.end(), label) != redraw.end()) show_menu_bar(label);
  }

  void release_page(const std::string& label) {
    events.release_window(label);
    forget_menus(objects.release_window(label));
  }

  // --- application ---------------------------------------------------------

  Result<Json> app_name(const OperationArgs&, const Call&) { return Json(host.context.product_name); }
  Result<Json> app_version(const OperationArgs&, const Call&) { return Json(host.context.version); }
  Result<Json> app_identifier(const OperationArgs&, const Call&) { return Json(host.context.identifier); }
  Result<Json> app_shell_version(const OperationArgs&, const Call&) { return Json(VELMORRANE_SHELL_VERSION); }
  Result<Json> app_bundle_type(const OperationArgs&, const Call&) {
    auto program = base::executable_path();
    auto kind = program ? bundle_type_of(*program) : std::nullopt;
    return kind ? Json(*kind) : Json(nullptr);
  }
  Result<Json> app_supports_multiple_windows(const OperationArgs&, const Call&) { return Json(true); }

  Result<Json> app_listen(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(name, a.text("event", MAX_EVENT_NAME_BYTES));
    if (name != "window-opened" && name != "window-closed")
      return a.invalid("event", "must be window-opened or window-closed");
    VELMORRANE_TRY(id, events.listen(c.page, ListenerKind::Application, name));
    return Json(id);
  }
  Result<Json> app_unlisten(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    if (auto done = events.unlisten(c.page, ListenerKind::Application, id); !done)
      return a.invalid("id", done.error());
    return Json(nullptr);
  }

  // --- events --------------------------------------------------------------

  Result<Json> event_listen(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(name, event_arg(a));
    VELMORRANE_TRY(id, events.listen(c.page, ListenerKind::Page, name));
    return Json(id);
  }
  Result<Json> event_unlisten(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    if (auto done = events.unlisten(c.page, ListenerKind::Page, id); !done)
      return a.invalid("id", done.error());
    return Json(nullptr);
  }
  Result<Json> emit(const OperationArgs& a, const std::optional<std::string>& target) {
    VELMORRANE_TRY(name, event_arg(a));
    const Json* payload = a.raw("payload");
    auto text = payload ? to_compact_json(*payload) : std::string("null");
    if (text.size() > MAX_PAYLOAD_BYTES)
      return a.invalid("payload", "longer than " + std::to_string(MAX_PAYLOAD_BYTES) + " bytes as JSON");
    for (const auto& l : events.listeners_of(ListenerKind::Page, name, target)) deliver(l, PAGE_EVENT, text);
    return Json(nullptr);
  }
  Result<Json> event_emit(const OperationArgs& a, const Call&) { return emit(a, std::nullopt); }
  Result<Json> event_emit_to(const OperationArgs& a, const Call&) {
    VELMORRANE_TRY(target, a.text("target", MAX_LABEL_BYTES));
    if (!is_open(target)) return a.invalid("target", "no window labelled " + target);
    return emit(a, target);
  }

  // --- images --------------------------------------------------------------

  Result<Json> image_from_rgba(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(width, a.integer("width", MAX_IMAGE_SIDE));
    VELMORRANE_TRY(height, a.integer("height", MAX_IMAGE_SIDE));
    const Json* rgba = a.raw("rgba");
    if (rgba == nullptr) return a.invalid("rgba", "missing field `rgba`");
    if (!rgba->is_array())
      return a.invalid("rgba", "invalid type: " + json_type_words(*rgba) + ", expected an array of bytes");
    if (rgba->size() != width * height * 4)
      return a.invalid("rgba", "width * height * 4 is " + std::to_string(width * height * 4) + " but " +
                                   std::to_string(rgba->size()) + " bytes were given");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(rgba->size());
    for (const auto& b : *rgba) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
        return a.invalid("rgba", "every entry must be an integer from 0 to 255");
      bytes.push_back(std::uint8_t(b.get<std::uint64_t>()));
    }
    auto image = shell::image_from_rgba(std::move(bytes), width, height);
    if (!image) return a.invalid("rgba", image.error());
    VELMORRANE_TRY(id, objects.add(c.page, {.owner = {}, .image = std::move(*image), .menu = std::nullopt}));
    return Json(id);
  }
  Result<RgbaImage*> image_arg(const OperationArgs& a, const Call& c, std::string_view key) {
    VELMORRANE_TRY(object, object_arg(a, c, key));
    if (!object->image) return a.invalid(key, "must name an image");
    return &*object->image;
  }
  Result<Json> image_rgba(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(image, image_arg(a, c, "id"));
    return Json(image->pixels);
  }
  Result<Json> image_size(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(image, image_arg(a, c, "id"));
    return Json{{"width", image->width}, {"height", image->height}};
  }

  // --- menus ---------------------------------------------------------------

  Result<Json> menu_create(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(kind_name, a.text("kind", 32));
    auto kind = menu_kind_named(kind_name);
    if (!kind) return a.invalid("kind", "must be menu, submenu, item, check, icon or predefined");
    MenuObject m;
    m.kind = *kind;
    VELMORRANE_TRY(text, a.optional_text("text", MAX_MENU_TEXT_BYTES));
    VELMORRANE_TRY(enabled, a.optional_flag("enabled"));
    VELMORRANE_TRY(checked, a.optional_flag("checked"));
    VELMORRANE_TRY(accelerator, a.optional_text("accelerator", 64));
    VELMORRANE_TRY(icon, a.optional_integer("icon", MAX_ID));
    VELMORRANE_TRY(item, a.optional_text("item", 32));
    auto refuse_unless = [&](bool allowed, std::string_view key, bool given) -> Status {
      if (given && !allowed) return a.invalid(key, "not taken by a " + kind_name);
      return {};
    };
    if (auto s = refuse_unless(*kind != MenuKind::Menu, "text", text.has_value()); !s) return s.take_error();
    if (auto s = refuse_unless(*kind != MenuKind::Menu, "enabled", enabled.has_value()); !s)
      return s.take_error();
    if (auto s = refuse_unless(*kind == MenuKind::Check, "checked", checked.has_value()); !s)
      return s.take_error();
    bool leaf = *kind == MenuKind::Item || *kind == MenuKind::Check || *kind == MenuKind::Icon;
    if (auto s = refuse_unless(leaf, "accelerator", accelerator.has_value()); !s) return s.take_error();
    if (auto s = refuse_unless(*kind == MenuKind::Icon, "icon", icon.has_value()); !s) return s.take_error();
    if (auto s = refuse_unless(*kind == MenuKind::Predefined, "item", item.has_value()); !s)
      return s.take_error();
    if (*kind == MenuKind::Predefined) {
      if (!item) return a.invalid("item", "missing field `item`");
      auto p = predefined_item_named(*item);
      if (!p) return a.invalid("item", "unknown predefined item \"" + *item + "\"");
      m.predefined = *p;
      m.text = text.value_or(predefined_item_text(*p));
    } else {
      m.text = text.value_or("");
    }
    m.enabled = enabled.value_or(true);
    m.checked = checked.value_or(false);
    if (accelerator) {
      auto parsed = parse_accelerator(*accelerator);
      if (!parsed) return a.invalid("accelerator", parsed.error());
      m.accelerator = *parsed;
      m.accelerator_text = *accelerator;
    }
    if (icon) {
      VELMORRANE_TRY(image, image_arg(a, c, "icon"));
      m.icon = *image;
    }
    VELMORRANE_TRY(id, objects.add(c.page, {.owner = {}, .image = std::nullopt, .menu = std::move(m)}));
    return Json(id);
  }

  Result<std::uint64_t> add_menu_object(const Call& c, MenuKind kind, std::string text,
                                        PredefinedItem predefined = PredefinedItem::Separator) {
    MenuObject m;
    m.kind = kind;
    m.text = std::move(text);
    m.predefined = predefined;
    return objects.add(c.page, {.owner = {}, .image = std::nullopt, .menu = std::move(m)});
  }

  Result<std::uint64_t> default_submenu(const Call& c, const std::string& text,
                                        const std::vector<PredefinedItem>& items) {
    VELMORRANE_TRY(submenu, add_menu_object(c, MenuKind::Submenu, text));
    for (auto p : items) {
      VELMORRANE_TRY(item, add_menu_object(c, MenuKind::Predefined, predefined_item_text(p), p));
      if (auto s = objects.insert(c.page, submenu, item, std::nullopt); !s) return s.take_error();
    }
    return submenu;
  }

  Result<Json> menu_create_default(const OperationArgs&, const Call& c) {
    using P = PredefinedItem;
    VELMORRANE_TRY(menu, add_menu_object(c, MenuKind::Menu, ""));
    const std::vector<std::pair<std::string, std::vector<P>>> layout = {
        {host.context.product_name, {P::About, P::Separator, P::Quit}},
        {"Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll}},
        {"View", {P::Fullscreen}},
        {"Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}},
    };
    for (const auto& [text, items] : layout) {
      VELMORRANE_TRY(submenu, default_submenu(c, text, items));
      if (auto s = objects.insert(c.page, menu, submenu, std::nullopt); !s) return s.take_error();
    }
    return Json(menu);
  }

  // Structural changes: the menu must be one of the page's, then menu bars
  // that show it are drawn again.
  Result<Json> structure(const OperationArgs& a, std::uint64_t menu, Status done) {
    if (!done) return a.invalid("item", done.error());
    refresh_menu_bars(menu);
    return Json(nullptr);
  }
  Result<Json> add_item(const OperationArgs& a, const Call& c, std::optional<std::size_t> position) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu, MenuKind::Submenu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    VELMORRANE_TRY(item, object_arg(a, c, "item"));
    VELMORRANE_TRY(item_id, a.integer("item", MAX_ID));
    (void)menu;
    (void)item;
    return structure(a, id, objects.insert(c.page, id, item_id, position));
  }
  Result<Json> menu_append(const OperationArgs& a, const Call& c) { return add_item(a, c, std::nullopt); }
  Result<Json> menu_prepend(const OperationArgs& a, const Call& c) { return add_item(a, c, 0); }
  Result<Json> menu_insert(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(position, a.integer("position", MAX_MENU_ITEMS));
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu, MenuKind::Submenu}));
    if (position > menu->children.size())
      return a.invalid("position", "past the menu's " + std::to_string(menu->children.size()) + " items");
    return add_item(a, c, position);
  }
  Result<Json> menu_remove(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu, MenuKind::Submenu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    VELMORRANE_TRY(item, a.integer("item", MAX_ID));
    (void)menu;
    return structure(a, id, objects.remove(c.page, id, item));
  }
  Result<Json> menu_remove_at(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu, MenuKind::Submenu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    VELMORRANE_TRY(position, a.integer("position", MAX_MENU_ITEMS));
    (void)menu;
    auto removed = objects.remove_at(c.page, id, position);
    if (!removed) return a.invalid("position", removed.error());
    refresh_menu_bars(id);
    return Json(*removed);
  }
  Result<Json> menu_items(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu, MenuKind::Submenu}));
    Json out = Json::array();
    for (auto child : menu->children) out.push_back(objects.describe(child));
    return out;
  }
  Result<Json> menu_get(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu, MenuKind::Submenu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    VELMORRANE_TRY(item, a.integer("item", MAX_ID));
    (void)menu;
    VELMORRANE_TRY(found, objects.find_item(c.page, id, item));
    return found ? objects.describe(*found) : Json(nullptr);
  }
  Result<Json> menu_popup(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu, MenuKind::Submenu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    VELMORRANE_TRY(window, window_arg(a, c, "window"));
    VELMORRANE_TRY(x, a.optional_number("x"));
    VELMORRANE_TRY(y, a.optional_number("y"));
    (void)menu;
    auto node = objects.snapshot(id);
    if (auto shown = host.toolkit.popup_menu(window, node, {x.value_or(0), y.value_or(0)}); !shown)
      return shown.take_error();
    return Json(nullptr);
  }
  Result<Json> menu_set_as_app_menu(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    (void)menu;
    app_menu = id;
    for (const auto& label : host.window_labels()) show_menu_bar(label);
    return Json(nullptr);
  }
  Result<Json> menu_set_as_window_menu(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Menu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    VELMORRANE_TRY(window, window_arg(a, c, "window"));
    (void)menu;
    window_menus[window] = id;
    show_menu_bar(window);
    return Json(nullptr);
  }
  // The application's window and help menus exist on macOS only; elsewhere
  // the choice is kept and shows nothing.
  Result<Json> special_menu(const OperationArgs& a, const Call& c, std::optional<std::uint64_t>& slot) {
    VELMORRANE_TRY(menu, menu_arg(a, c, "id", {MenuKind::Submenu}));
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    (void)menu;
    slot = id;
    return Json(nullptr);
  }
  Result<Json> menu_set_as_window_list_menu(const OperationArgs& a, const Call& c) {
    return special_menu(a, c, window_list_menu);
  }
  Result<Json> menu_set_as_help_menu(const OperationArgs& a, const Call& c) {
    return special_menu(a, c, help_menu);
  }

  static constexpr std::initializer_list<MenuKind> TEXTED = {
      MenuKind::Submenu, MenuKind::Item, MenuKind::Check, MenuKind::Icon, MenuKind::Predefined};
  static constexpr std::initializer_list<MenuKind> LEAVES = {MenuKind::Item, MenuKind::Check, MenuKind::Icon};

  Result<Json> changed(const OperationArgs& a) {
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    item_changed(id);
    return Json(nullptr);
  }
  Result<Json> menu_text(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", TEXTED));
    return Json(item->text);
  }
  Result<Json> menu_set_text(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", TEXTED));
    VELMORRANE_TRY(text, a.text("text", MAX_MENU_TEXT_BYTES));
    item->text = text;
    return changed(a);
  }
  Result<Json> menu_is_enabled(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", TEXTED));
    return Json(item->enabled);
  }
  Result<Json> menu_set_enabled(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", TEXTED));
    VELMORRANE_TRY(enabled, a.flag("enabled"));
    item->enabled = enabled;
    return changed(a);
  }
  Result<Json> menu_set_accelerator(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", LEAVES));
    VELMORRANE_TRY(text, a.optional_text("accelerator", 64));
    if (!a.raw("accelerator")) return a.invalid("accelerator", "missing field `accelerator`");
    if (text) {
      auto parsed = parse_accelerator(*text);
      if (!parsed) return a.invalid("accelerator", parsed.error());
      item->accelerator = *parsed;
      item->accelerator_text = *text;
    } else {
      item->accelerator.reset();
      item->accelerator_text.clear();
    }
    return changed(a);
  }
  Result<Json> menu_is_checked(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", {MenuKind::Check}));
    return Json(item->checked);
  }
  Result<Json> menu_set_checked(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", {MenuKind::Check}));
    VELMORRANE_TRY(checked, a.flag("checked"));
    item->checked = checked;
    return changed(a);
  }
  Result<Json> menu_set_icon(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(item, menu_arg(a, c, "id", {MenuKind::Icon}));
    if (!a.raw("icon")) return a.invalid("icon", "missing field `icon`");
    VELMORRANE_TRY(icon, a.optional_integer("icon", MAX_ID));
    if (icon) {
      VELMORRANE_TRY(image, image_arg(a, c, "icon"));
      item->icon = *image;
    } else {
      item->icon.reset();
    }
    return changed(a);
  }

  // --- paths ---------------------------------------------------------------

  Result<Json> path_resolve_directory(const OperationArgs& a, const Call&) {
    VELMORRANE_TRY(name, a.text("directory", 32));
    VELMORRANE_TRY(relative, a.optional_text("path", MAX_PATH_BYTES));
    VELMORRANE_TRY(dirs, platform_directories(host.environment));
    std::string resources;
    if (host.resource_dir) {
      resources = host.resource_dir->string();
    } else if (auto program = base::executable_path()) {
      resources = program->parent_path().string();
    }
    auto base = base_directory(name, dirs, host.context.identifier, resources);
    if (!base) return a.invalid("directory", base.error());
    if (!relative) return Json(*base);
    auto joined = join_under(*base, *relative);
    if (!joined) return a.invalid("path", joined.error());
    return Json(*joined);
  }
  Result<Json> path_resolve(const OperationArgs& a, const Call&) {
    VELMORRANE_TRY(paths, a.texts("paths"));
    return Json(resolve_paths(paths, current_folder()));
  }
  Result<Json> path_join(const OperationArgs& a, const Call&) {
    VELMORRANE_TRY(paths, a.texts("paths"));
    return Json(join_paths(paths));
  }
  Result<Json> one_path(const OperationArgs& a, std::string (*f)(const std::string&)) {
    VELMORRANE_TRY(path, a.text("path", MAX_PATH_BYTES));
    return Json(f(path));
  }
  Result<Json> path_normalize(const OperationArgs& a, const Call&) { return one_path(a, &normalize_path); }
  Result<Json> path_dirname(const OperationArgs& a, const Call&) { return one_path(a, &shell::path_dirname); }
  Result<Json> path_extname(const OperationArgs& a, const Call&) { return one_path(a, &shell::path_extname); }
  Result<Json> path_basename(const OperationArgs& a, const Call&) {
    return one_path(a, &shell::path_basename);
  }
  Result<Json> path_is_absolute(const OperationArgs& a, const Call&) {
    VELMORRANE_TRY(path, a.text("path", MAX_PATH_BYTES));
    return Json(shell::path_is_absolute(path));
  }

  // --- resources -----------------------------------------------------------

  Result<Json> resources_close(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(id, a.integer("id", MAX_ID));
    // Drawn again without the object wherever a menu bar showed it.
    std::vector<std::string> showing;
    for (const auto& label : host.window_labels()) {
      auto menu = menu_of_window(label);
      if (menu && (*menu == id || objects.contains(*menu, id))) showing.push_back(label);
    }
    if (auto closed = objects.close(c.page, id); !closed) return a.invalid("id", closed.error());
    forget_menus({id});
    for (const auto& label : showing) show_menu_bar(label);
    return Json(nullptr);
  }

  // --- web views -----------------------------------------------------------

  Result<Json> webview_list(const OperationArgs&, const Call&) {
    Json out = Json::array();
    for (const auto& label : host.window_labels()) out.push_back({{"label", label}, {"window", label}});
    return out;
  }
  Result<Rect> webview_bounds(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(label, window_arg(a, c));
    auto bounds = host.toolkit.webview_bounds(label);
    if (!bounds) return fail("the web view " + label + " cannot be read");
    return *bounds;
  }
  Result<Json> webview_position(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(bounds, webview_bounds(a, c));
    return point_json(bounds.position);
  }
  Result<Json> webview_size(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(bounds, webview_bounds(a, c));
    return extent_json(bounds.size);
  }
  Result<Json> webview_toggle_inspector(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(label, window_arg(a, c));
    if (auto toggled = host.toolkit.toggle_inspector(label); !toggled) return fail(toggled.error());
    return Json(nullptr);
  }

  // --- windows -------------------------------------------------------------

  Result<Json> window_list(const OperationArgs&, const Call&) { return Json(host.window_labels()); }

  template <class F>
  Result<Json> read_window(const OperationArgs& a, const Call& c, F pick) {
    VELMORRANE_TRY(info, window_info(a, c));
    return pick(info);
  }
  Result<Json> window_inner_position(const OperationArgs& a, const Call& c) {
    return read_window(a, c, [](const WindowInfo& i) { return point_json(i.inner.position); });
  }
  Result<Json> window_outer_position(const OperationArgs& a, const Call& c) {
    return read_window(a, c, [](const WindowInfo& i) { return point_json(i.outer.position); });
  }
  Result<Json> window_inner_size(const OperationArgs& a, const Call& c) {
    return read_window(a, c, [](const WindowInfo& i) { return extent_json(i.inner.size); });
  }
  Result<Json> window_outer_size(const OperationArgs& a, const Call& c) {
    return read_window(a, c, [](const WindowInfo& i) { return extent_json(i.outer.size); });
  }
  Result<Json> window_scale_factor(const OperationArgs& a, const Call& c) {
    return read_window(a, c, [](const WindowInfo& i) { return Json(i.scale_factor); });
  }
  Result<Json> window_title(const OperationArgs& a, const Call& c) {
    return read_window(a, c, [](const WindowInfo& i) { return Json(i.title); });
  }
  Result<Json> window_theme(const OperationArgs& a, const Call& c) {
    return read_window(a, c, [](const WindowInfo& i) { return Json(i.dark ? "dark" : "light"); });
  }
#define VELMORRANE_WINDOW_FLAG(op, member)                                        \
  Result<Json> op(const OperationArgs& a, const Call& c) {                        \
    return read_window(a, c, [](const WindowInfo& i) { return Json(i.member); }); \
  }
  VELMORRANE_WINDOW_FLAG(window_is_fullscreen, fullscreen)
  VELMORRANE_WINDOW_FLAG(window_is_minimized, minimized)
  VELMORRANE_WINDOW_FLAG(window_is_maximized, maximized)
  VELMORRANE_WINDOW_FLAG(window_is_focused, focused)
  VELMORRANE_WINDOW_FLAG(window_is_decorated, decorated)
  VELMORRANE_WINDOW_FLAG(window_is_resizable, resizable)
  VELMORRANE_WINDOW_FLAG(window_is_maximizable, maximizable)
  VELMORRANE_WINDOW_FLAG(window_is_minimizable, minimizable)
  VELMORRANE_WINDOW_FLAG(window_is_closable, closable)
  VELMORRANE_WINDOW_FLAG(window_is_visible, visible)
  VELMORRANE_WINDOW_FLAG(window_is_enabled, enabled)
  VELMORRANE_WINDOW_FLAG(window_is_always_on_top, always_on_top)
#undef VELMORRANE_WINDOW_FLAG

  Result<Json> window_current_monitor(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(info, window_info(a, c));
    auto monitors = host.toolkit.monitors();
    if (!info.monitor || *info.monitor >= monitors.size()) return Json(nullptr);
    return monitor_json(monitors[*info.monitor]);
  }
  Result<Json> window_primary_monitor(const OperationArgs&, const Call&) {
    for (const auto& m : host.toolkit.monitors())
      if (m.primary) return monitor_json(m);
    return Json(nullptr);
  }
  Result<Json> window_monitor_from_point(const OperationArgs& a, const Call&) {
    VELMORRANE_TRY(x, a.number("x"));
    VELMORRANE_TRY(y, a.number("y"));
    for (const auto& m : host.toolkit.monitors())
      if (holds(m.bounds, {x, y})) return monitor_json(m);
    return Json(nullptr);
  }
  Result<Json> window_available_monitors(const OperationArgs&, const Call&) {
    Json out = Json::array();
    for (const auto& m : host.toolkit.monitors()) out.push_back(monitor_json(m));
    return out;
  }
  Result<Json> window_cursor_position(const OperationArgs&, const Call&) {
    auto at = host.toolkit.cursor_position();
    if (!at) return fail("the cursor position cannot be read");
    return point_json(*at);
  }
  // What a double-click on a page's drag region does: a resizable window
  // is maximized or, when it already is, restored; others stay as they are.
  Result<Json> window_toggle_maximize_from_drag(const OperationArgs& a, const Call& c) {
    VELMORRANE_TRY(label, window_arg(a, c));
    auto info = host.toolkit.window_info(label);
    if (!info) return fail("the window " + label + " cannot be read");
    if (info->resizable) host.toolkit.set_maximized(label, !info->maximized);
    return Json(nullptr);
  }

  // --- dispatch ------------------------------------------------------------

  Result<Json> run(const std::string& operation, const Json& args, const CallSite& site) {
    auto group = operation.substr(0, operation.find('.'));
    if (group == "tray") return fail("plugin " + group + " not found");
    if (operation == "image.from_bytes") return fail("creating an image from encoded bytes is not supported");
    if (operation == "image.from_path") return fail("creating an image from a file is not supported");
    auto found = table().find(operation);
    if (found == table().end()) return fail("Command " + operation + " not found");
    OperationArgs a(args, operation);
    if (auto known = a.only(found->second.keys); !known) return known.take_error();
    return (this->*found->second.handler)(a, Call{site, pages.key_of(site)});
  }
};

const std::map<std::string, PageOperations::Impl::Entry, std::less<>>& PageOperations::Impl::table() {
  using I = Impl;
  static const std::map<std::string, Entry, std::less<>> entries = {
      {"app.name", {{}, &I::app_name}},
      {"app.version", {{}, &I::app_version}},
      {"app.identifier", {{}, &I::app_identifier}},
      {"app.shell_version", {{}, &I::app_shell_version}},
      {"app.bundle_type", {{}, &I::app_bundle_type}},
      {"app.supports_multiple_windows", {{}, &I::app_supports_multiple_windows}},
      {"app.listen", {{"event"}, &I::app_listen}},
      {"app.unlisten", {{"id"}, &I::app_unlisten}},
      {"event.listen", {{"event"}, &I::event_listen}},
      {"event.unlisten", {{"id"}, &I::event_unlisten}},
      {"event.emit", {{"event", "payload"}, &I::event_emit}},
      {"event.emit_to", {{"target", "event", "payload"}, &I::event_emit_to}},
      {"image.from_rgba", {{"rgba", "width", "height"}, &I::image_from_rgba}},
      {"image.rgba", {{"id"}, &I::image_rgba}},
      {"image.size", {{"id"}, &I::image_size}},
      {"menu.create",
       {{"kind", "text", "enabled", "checked", "accelerator", "icon", "item"}, &I::menu_create}},
      {"menu.create_default", {{}, &I::menu_create_default}},
      {"menu.append", {{"id", "item"}, &I::menu_append}},
      {"menu.prepend", {{"id", "item"}, &I::menu_prepend}},
      {"menu.insert", {{"id", "item", "position"}, &I::menu_insert}},
      {"menu.remove", {{"id", "item"}, &I::menu_remove}},
      {"menu.remove_at", {{"id", "position"}, &I::menu_remove_at}},
      {"menu.items", {{"id"}, &I::menu_items}},
      {"menu.get", {{"id", "item"}, &I::menu_get}},
      {"menu.popup", {{"id", "window", "x", "y"}, &I::menu_popup}},
      {"menu.set_as_app_menu", {{"id"}, &I::menu_set_as_app_menu}},
      {"menu.set_as_window_menu", {{"id", "window"}, &I::menu_set_as_window_menu}},
      {"menu.set_as_window_list_menu", {{"id"}, &I::menu_set_as_window_list_menu}},
      {"menu.set_as_help_menu", {{"id"}, &I::menu_set_as_help_menu}},
      {"menu.text", {{"id"}, &I::menu_text}},
      {"menu.set_text", {{"id", "text"}, &I::menu_set_text}},
      {"menu.is_enabled", {{"id"}, &I::menu_is_enabled}},
      {"menu.set_enabled", {{"id", "enabled"}, &I::menu_set_enabled}},
      {"menu.set_accelerator", {{"id", "accelerator"}, &I::menu_set_accelerator}},
      {"menu.is_checked", {{"id"}, &I::menu_is_checked}},
      {"menu.set_checked", {{"id", "checked"}, &I::menu_set_checked}},
      {"menu.set_icon", {{"id", "icon"}, &I::menu_set_icon}},
      {"path.resolve_directory", {{"directory", "path"}, &I::path_resolve_directory}},
      {"path.resolve", {{"paths"}, &I::path_resolve}},
      {"path.normalize", {{"path"}, &I::path_normalize}},
      {"path.join", {{"paths"}, &I::path_join}},
      {"path.dirname", {{"path"}, &I::path_dirname}},
      {"path.extname", {{"path"}, &I::path_extname}},
      {"path.basename", {{"path"}, &I::path_basename}},
      {"path.is_absolute", {{"path"}, &I::path_is_absolute}},
      {"resources.close", {{"id"}, &I::resources_close}},
      {"webview.list", {{}, &I::webview_list}},
      {"webview.position", {{"label"}, &I::webview_position}},
      {"webview.size", {{"label"}, &I::webview_size}},
      {"webview.toggle_inspector", {{"label"}, &I::webview_toggle_inspector}},
      {"window.list", {{}, &I::window_list}},
      {"window.inner_position", {{"label"}, &I::window_inner_position}},
      {"window.outer_position", {{"label"}, &I::window_outer_position}},
      {"window.inner_size", {{"label"}, &I::window_inner_size}},
      {"window.outer_size", {{"label"}, &I::window_outer_size}},
      {"window.scale_factor", {{"label"}, &I::window_scale_factor}},
      {"window.title", {{"label"}, &I::window_title}},
      {"window.theme", {{"label"}, &I::window_theme}},
      {"window.is_fullscreen", {{"label"}, &I::window_is_fullscreen}},
      {"window.is_minimized", {{"label"}, &I::window_is_minimized}},
      {"window.is_maximized", {{"label"}, &I::window_is_maximized}},
      {"window.is_focused", {{"label"}, &I::window_is_focused}},
      {"window.is_decorated", {{"label"}, &I::window_is_decorated}},
      {"window.is_resizable", {{"label"}, &I::window_is_resizable}},
      {"window.is_maximizable", {{"label"}, &I::window_is_maximizable}},
      {"window.is_minimizable", {{"label"}, &I::window_is_minimizable}},
      {"window.is_closable", {{"label"}, &I::window_is_closable}},
      {"window.is_visible", {{"label"}, &I::window_is_visible}},
      {"window.is_enabled", {{"label"}, &I::window_is_enabled}},
      {"window.is_always_on_top", {{"label"}, &I::window_is_always_on_top}},
      {"window.current_monitor", {{"label"}, &I::window_current_monitor}},
      {"window.primary_monitor", {{}, &I::window_primary_monitor}},
      {"window.monitor_from_point", {{"x", "y"}, &I::window_monitor_from_point}},
      {"window.available_monitors", {{}, &I::window_available_monitors}},
      {"window.cursor_position", {{}, &I::window_cursor_position}},
      {"window.toggle_maximize_from_drag", {{"label"}, &I::window_toggle_maximize_from_drag}},
  };
  return entries;
}

PageOperations::PageOperations(OperationsHost host) : impl_(std::make_unique<Impl>(std::move(host))) {}
PageOperations::~PageOperations() = default;

bool PageOperations::serves(const std::string& operation) {
  auto group = operation.substr(0, operation.find('.'));
  return group == "app" || group == "event" || group == "image" || group == "menu" || group == "path" ||
         group == "resources" || group == "webview" || group == "window" || group == "tray";
}

void PageOperations::run(const std::string& operation, const Json& args, const CallSite& site,
                         const Responder& respond) {
  respond(impl_->run(operation, args, site));
}

void PageOperations::page_committed(const std::string& label) {
  impl_->pages.committed(label);
  impl_->release_page(label);
}

void PageOperations::window_opened(const std::string& label) {
  if (impl_->app_menu) impl_->show_menu_bar(label);
  impl_->emit_app_event("window-opened", {{"label", label}});
}

void PageOperations::window_closed(const std::string& label) {
  impl_->pages.closed(label);
  impl_->window_menus.erase(label);
  impl_->release_page(label);
  impl_->emit_app_event("window-closed", {{"label", label}});
}

void PageOperations::menu_item_activated(std::uint64_t id, std::optional<bool> checked) {
  auto* object = impl_->objects.find_any(id);
  if (object == nullptr || !object->menu || !impl_->pages.is_current(object->owner)) return;
  if (checked && object->menu->kind == MenuKind::Check) {
    object->menu->checked = *checked;
    impl_->item_changed(id);
  }
  Json detail = {{"id", id}};
  if (object->menu->kind == MenuKind::Check) detail["checked"] = object->menu->checked;
  impl_->host.toolkit.deliver_event(object->owner.label, MENU_EVENT, to_compact_json(detail));
}

}  // namespace velmorrane::shell
