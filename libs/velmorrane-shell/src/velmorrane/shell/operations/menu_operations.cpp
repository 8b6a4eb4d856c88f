// menus: menus and their items as native objects of the page, shown as menu
// bars and pop-ups, changed while shown.
#include <functional>

#include "velmorrane/shell/operations/context.hpp"

namespace velmorrane::shell {
namespace {

using Args = OperationArgs;
using Call = OperationCall;

constexpr std::initializer_list<MenuKind> MENUS = {MenuKind::Menu, MenuKind::Submenu};
// Every kind but the top-level menu, which has no text or enabled state for a page to read or set.
constexpr std::initializer_list<MenuKind> TEXTED = {MenuKind::Submenu, MenuKind::Item, MenuKind::Check,
                                                    MenuKind::Icon, MenuKind::Predefined};
// The kinds that may carry a keyboard shortcut. A submenu only opens, and a predefined item takes
// no accelerator in create either.
constexpr std::initializer_list<MenuKind> LEAVES = {MenuKind::Item, MenuKind::Check, MenuKind::Icon};

// A checked argument: the id, which the object table's methods ask for, and a pointer to the
// object itself for direct reads and writes. The pointer reaches into the table and owns nothing,
// so it must not be used once the object has been closed.
struct MenuRef {
  std::uint64_t id = 0;
  MenuObject* menu = nullptr;
};

// The page's menu object named by `key`, of one of `kinds`.
Result<MenuRef> menu_arg(OperationContext& o, const Args& a, const Call& c, std::string_view key,
                         std::initializer_list<MenuKind> kinds) {
  // Both an id out of range and an id of the wrong kind or page are reported under `key`, so the
  // page learns which of its arguments was at fault.
  VELMORRANE_TRY(id, a.integer(key, MAX_ID));
  auto found = o.objects.find_menu(c.page, id, kinds);
  if (!found) return a.invalid(key, found.error());
  return MenuRef{id, *found};
}

// Reads every field first, then refuses those the kind does not take, and only then builds the
// object. The object enters the table as the last step, so a refused call leaves nothing behind.
Result<Json> create(OperationContext& o, const Args& a, const Call& c) {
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
  const bool leaf = *kind == MenuKind::Item || *kind == MenuKind::Check || *kind == MenuKind::Icon;
  // One row per optional field: whether the call gave it and whether this kind takes it. A "check"
  // given an `icon` has given = true and taken = false, so the call is refused under "icon"
  // instead of the field being dropped silently. A new optional field needs a row here.
  const struct {
    std::string_view key;
    bool given;
    bool taken;
  } takes[] = {{"text", text.has_value(), *kind != MenuKind::Menu},
               {"enabled", enabled.has_value(), *kind != MenuKind::Menu},
               {"checked", checked.has_value(), *kind == MenuKind::Check},
               {"accelerator", accelerator.has_value(), leaf},
               {"icon", icon.has_value(), *kind == MenuKind::Icon},
               {"item", item.has_value(), *kind == MenuKind::Predefined}};
  for (const auto& t : takes)
    if (t.given && !t.taken) return a.invalid(t.key, "not taken by a " + kind_name);
  if (*kind == MenuKind::Predefined) {
    if (!item) return a.invalid("item", "missing field `item`");
    auto p = predefined_item_named(*item);
    if (!p) return a.invalid("item", "unknown predefined item \"" + *item + "\"");
    m.predefined = *p;
    // Without a text of its own the item gets the default label, so "select_all" shows "Select
    // All". A given text wins, even an empty one.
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
    // The text is kept as the page wrote it beside the parsed form, because describe answers with
    // the text while the toolkit is handed the parsed one.
    m.accelerator_text = *accelerator;
  }
  if (icon) {
    // The integer read above only showed that an id was given. Here it is resolved to an image,
    // whose pixels the item then shares.
    VELMORRANE_TRY(image, o.image_arg(a, c, "icon"));
    m.icon = std::move(image);
  }
  VELMORRANE_TRY(id, o.objects.add(c.page, {.owner = {}, .image = nullptr, .menu = std::move(m)}));
  return Json(id);
}

// The short way to add a menu object with defaults for the rest: enabled state, check mark,
// shortcut and icon are left as a new MenuObject has them. `predefined` matters only when `kind`
// is Predefined.
Result<std::uint64_t> add_menu_object(OperationContext& o, const Call& c, MenuKind kind, std::string text,
                                      PredefinedItem predefined = PredefinedItem::Separator) {
  MenuObject m;
  m.kind = kind;
  m.text = std::move(text);
  m.predefined = predefined;
  return o.objects.add(c.page, {.owner = {}, .image = nullptr, .menu = std::move(m)});
}

// Builds the whole tree out of ordinary objects of the page: 1 menu, 4 submenus and 15 items, so
// 20 objects that count towards the page's bound. The page can change them afterwards like those
// it made itself.
Result<Json> create_default(OperationContext& o, const Args&, const Call& c) {
  using P = PredefinedItem;
  VELMORRANE_TRY(menu, add_menu_object(o, c, MenuKind::Menu, ""));
  const std::vector<std::pair<std::string, std::vector<P>>> layout = {
      {o.host.context.product_name, {P::About, P::Separator, P::Quit}},
      {"Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll}},
      {"View", {P::Fullscreen}},
      {"Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}},
  };
  for (const auto& [text, items] : layout) {
    VELMORRANE_TRY(submenu, add_menu_object(o, c, MenuKind::Submenu, text));
    for (auto p : items) {
      // Each separator is an object of its own. Insert refuses an id that is already in the menu,
      // so a shared one could not appear twice.
      VELMORRANE_TRY(item, add_menu_object(o, c, MenuKind::Predefined, predefined_item_text(p), p));
      if (auto s = o.objects.insert(c.page, submenu, item, std::nullopt); !s) return s.take_error();
    }
    if (auto s = o.objects.insert(c.page, menu, submenu, std::nullopt); !s) return s.take_error();
  }
  return Json(menu);
}

// A structural change of a page's menu: menu bars that show it are drawn again.
Result<Json> restructured(OperationContext& o, const Args& a, std::uint64_t menu, Status done,
                          std::string_view key = "item") {
  // A refused change answers before the refresh, so the bars on screen stay as they are. `key`
  // names the argument the error is reported under.
  if (!done) return a.invalid(key, done.error());
  o.refresh_menu_bars(menu);
  return Json(nullptr);
}

// A menu bar shown on screen never grows past what one may draw: the change
// that would take it there is taken back and refused.
Result<Json> add_item(OperationContext& o, const Args& a, const Call& c,
                      std::optional<std::size_t> position) {
  VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", MENUS));
  VELMORRANE_TRY(item, a.integer("item", MAX_ID));
  // Insert checks the position again, but its errors are reported under "item". Testing here puts
  // this one under "position". In a menu of 3 items, positions 0 to 3 pass and 3 appends.
  if (position && *position > menu.menu->children.size())
    return a.invalid("position", "past the menu's " + std::to_string(menu.menu->children.size()) + " items");
  // The item goes in first because the check that follows measures the menus as they stand in the
  // table, with the new item counted.
  auto done = o.objects.insert(c.page, menu.id, item, position);
  if (done)
    if (auto fits = o.check_menu_bars_holding(menu.id); !fits) {
      (void)o.objects.remove(c.page, menu.id, item);
      // Removing by id takes back exactly this insertion, since a menu never holds the same id
      // twice. The error then goes through restructured, which skips the redraw, so the bars still
      // match the table.
      done = std::move(fits);
    }
  return restructured(o, a, menu.id, std::move(done));
}

Result<Json> append(OperationContext& o, const Args& a, const Call& c) {
  return add_item(o, a, c, std::nullopt);
}
Result<Json> prepend(OperationContext& o, const Args& a, const Call& c) { return add_item(o, a, c, 0); }
Result<Json> insert(OperationContext& o, const Args& a, const Call& c) {
  // This bound only limits the number itself. Whether it lies within the menu's present length is
  // decided in add_item.
  VELMORRANE_TRY(position, a.integer("position", MAX_MENU_ITEMS));
  return add_item(o, a, c, position);
}

Result<Json> remove(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", MENUS));
  VELMORRANE_TRY(item, a.integer("item", MAX_ID));
  return restructured(o, a, menu.id, o.objects.remove(c.page, menu.id, item));
}

Result<Json> remove_at(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", MENUS));
  VELMORRANE_TRY(position, a.integer("position", MAX_MENU_ITEMS));
  // Only the link to the menu is cut. The object stays in the table, and its id is the answer, so
  // the page can insert it elsewhere or close it.
  auto removed = o.objects.remove_at(c.page, menu.id, position);
  if (!removed) return a.invalid("position", removed.error());
  o.refresh_menu_bars(menu.id);
  return Json(*removed);
}

Result<Json> items(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", MENUS));
  Json out = Json::array();
  // One level only: a submenu among the children is described with the number of its items, not
  // with the items themselves.
  for (auto child : menu.menu->children) out.push_back(o.objects.describe(child));
  return out;
}

Result<Json> get(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", MENUS));
  VELMORRANE_TRY(item, a.integer("item", MAX_ID));
  // The search goes through nested submenus too, so an item two levels down is found. An id that
  // is not below this menu answers null rather than an error.
  return o.objects.contains(menu.id, item) ? o.objects.describe(item) : Json(nullptr);
}

// Answered once the menu is shown (and null when a newer request, of any
// window, replaced it first).
void popup(OperationContext& o, const Args& a, const Call& c, const Responder& respond) {
  // The checks sit in a lambda so that each early return lands in `request`. This function returns
  // void and must pass every failure to `respond` itself.
  auto request = [&]() -> Result<WaitingPopup> {
    VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", MENUS));
    VELMORRANE_TRY(window, o.window_arg(a, c, "window"));
    VELMORRANE_TRY(x, a.optional_number("x"));
    VELMORRANE_TRY(y, a.optional_number("y"));
    if (auto fits = o.check_shown_size(menu.id); !fits) return a.invalid("id", fits.error());
    return WaitingPopup{.window = window,
                        .page = c.page,
                        .menu = o.objects.snapshot(menu.id),
                        .at = {x.value_or(0), y.value_or(0)},
                        .respond = respond};
  }();
  if (!request) return respond(request.take_error());
  o.request_popup(std::move(*request));
}

// The menu a menu bar is to show, once it is known to fit in one.
Result<std::uint64_t> menu_bar_arg(OperationContext& o, const Args& a, const Call& c) {
  // Only a top-level menu can be a bar; a submenu is refused here although MENUS would admit it.
  VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", {MenuKind::Menu}));
  if (auto fits = o.check_shown_size(menu.id); !fits) return a.invalid("id", fits.error());
  return menu.id;
}

// Draws the menu bars of `labels`; the first bar that cannot be drawn
// answers the call.
Result<Json> draw_menu_bars(OperationContext& o, const std::vector<std::string>& labels) {
  Status drawn;
  // A failure does not end the loop: the remaining windows are still drawn, and only the first
  // error is kept. If the second and third of four bars fail, the second one's error is the
  // answer.
  for (const auto& label : labels)
    if (auto shown = o.draw_menu_bar(label); !shown && drawn) drawn = std::move(shown);
  if (!drawn) return drawn.take_error();
  return Json(nullptr);
}

// Sets `menu` through `set` and draws the bars of `labels`; when one cannot
// be drawn, the menu set before (`before`) is set again and drawn where it
// was.
Result<Json> set_menu_bar(OperationContext& o, const std::function<void(std::optional<std::uint64_t>)>& set,
                          std::optional<std::uint64_t> before, std::uint64_t menu,
                          const std::vector<std::string>& labels) {
  set(menu);
  // draw_menu_bar is given a label and no menu, so the new choice has to be stored before it is
  // called.
  auto drawn = draw_menu_bars(o, labels);
  if (!drawn) {
    set(before);
    // All the labels are shown again, including those whose drawing worked, since they now show
    // the menu being withdrawn. The answer remains the error from the first attempt.
    for (const auto& label : labels) o.show_menu_bar(label);
  }
  return drawn;
}

Result<Json> set_as_app_menu(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(menu, menu_bar_arg(o, a, c));
  // The current app_menu is passed by value, so `before` still holds the old menu once the lambda
  // has overwritten the member.
  return set_menu_bar(
      o, [&](std::optional<std::uint64_t> m) { o.app_menu = m; }, o.app_menu, menu, o.host.window_labels());
}

Result<Json> set_as_window_menu(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(menu, menu_bar_arg(o, a, c));
  VELMORRANE_TRY(window, o.window_arg(a, c, "window"));
  std::optional<std::uint64_t> before;
  // A window without an entry leaves `before` empty, and setting that back erases the entry again
  // instead of storing an id that names nothing.
  if (auto found = o.window_menus.find(window); found != o.window_menus.end()) before = found->second;
  auto set = [&](std::optional<std::uint64_t> m) {
    if (m)
      o.window_menus[window] = *m;
    else
      o.window_menus.erase(window);
  };
  return set_menu_bar(o, set, before, menu, {window});
}

// The application's window and help menus exist on macOS only; elsewhere
// the choice is kept and shows nothing.
Result<Json> special_menu(OperationContext& o, const Args& a, const Call& c,
                          std::optional<std::uint64_t>& slot) {
  VELMORRANE_TRY(menu, menu_arg(o, a, c, "id", {MenuKind::Submenu}));
  // Only the id is stored, in the member the caller passed by reference. A later call replaces it.
  slot = menu.id;
  return Json(nullptr);
}
Result<Json> set_as_window_list_menu(OperationContext& o, const Args& a, const Call& c) {
  return special_menu(o, a, c, o.window_list_menu);
}
Result<Json> set_as_help_menu(OperationContext& o, const Args& a, const Call& c) {
  return special_menu(o, a, c, o.help_menu);
}

// An item's own state changed: shown wherever it is.
Json changed(OperationContext& o, const MenuRef& item) {
  // Sends the item alone, without children, which is enough because only its own state changed.
  // Changes to what a menu holds go through restructured instead. Call this after the object has
  // been written, as the node is read from the table here.
  o.host.hooks.update_menu_item(o.objects.node(item.id));
  return Json(nullptr);
}

Result<Json> text(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", TEXTED));
  return Json(item.menu->text);
}
Result<Json> set_text(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", TEXTED));
  VELMORRANE_TRY(text, a.text("text", MAX_MENU_TEXT_BYTES));
  item.menu->text = text;
  return changed(o, item);
}
Result<Json> is_enabled(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", TEXTED));
  return Json(item.menu->enabled);
}
Result<Json> set_enabled(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", TEXTED));
  VELMORRANE_TRY(enabled, a.flag("enabled"));
  item.menu->enabled = enabled;
  return changed(o, item);
}
Result<Json> set_accelerator(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", LEAVES));
  VELMORRANE_TRY(text, a.optional_text("accelerator", 64));
  // A missing field is an error, while a field that is present but holds no text takes the
  // shortcut away. An empty string is text, and parse_accelerator refuses it.
  if (!a.raw("accelerator")) return a.invalid("accelerator", "missing field `accelerator`");
  if (text) {
    auto parsed = parse_accelerator(*text);
    // Parsing comes before either member is written, so a refused text leaves the old shortcut in
    // place. The two members are set and cleared together.
    if (!parsed) return a.invalid("accelerator", parsed.error());
    item.menu->accelerator = *parsed;
    item.menu->accelerator_text = *text;
  } else {
    item.menu->accelerator.reset();
    item.menu->accelerator_text.clear();
  }
  return changed(o, item);
}
Result<Json> is_checked(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", {MenuKind::Check}));
  return Json(item.menu->checked);
}
Result<Json> set_checked(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", {MenuKind::Check}));
  VELMORRANE_TRY(checked, a.flag("checked"));
  item.menu->checked = checked;
  return changed(o, item);
}
Result<Json> set_icon(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(item, menu_arg(o, a, c, "id", {MenuKind::Icon}));
  // As with the accelerator, leaving the field out is refused, and giving it without an id removes
  // the icon.
  if (!a.raw("icon")) return a.invalid("icon", "missing field `icon`");
  VELMORRANE_TRY(icon, a.optional_integer("icon", MAX_ID));
  SharedImage image;
  if (icon) {
    VELMORRANE_TRY(named, o.image_arg(a, c, "icon"));
    image = std::move(named);
  }
  // Unlike text or the check mark, the icon is not written through item.menu. A new image takes
  // memory, and the table's set_icon weighs it against the image bounds first.
  if (auto set = o.objects.set_icon(c.page, item.id, std::move(image)); !set)
    return a.invalid("icon", set.error());
  return changed(o, item);
}

}  // namespace

void menu_rows(GroupRows& rows) {
  rows.serve("create", {"kind", "text", "enabled", "checked", "accelerator", "icon", "item"}, answer<create>);
  rows.serve("create_default", {}, answer<create_default>);
  rows.serve("append", {"id", "item"}, answer<append>);
  rows.serve("prepend", {"id", "item"}, answer<prepend>);
  rows.serve("insert", {"id", "item", "position"}, answer<insert>);
  rows.serve("remove", {"id", "item"}, answer<remove>);
  rows.serve("remove_at", {"id", "position"}, answer<remove_at>);
  rows.serve("items", {"id"}, answer<items>);
  rows.serve("get", {"id", "item"}, answer<get>);
  // Registered without answer<>, which is for handlers that return their result. This one answers
  // through its responder, possibly after it has returned.
  rows.serve("popup", {"id", "window", "x", "y"}, popup);
  rows.serve("set_as_app_menu", {"id"}, answer<set_as_app_menu>);
  rows.serve("set_as_window_menu", {"id", "window"}, answer<set_as_window_menu>);
  rows.serve("set_as_window_list_menu", {"id"}, answer<set_as_window_list_menu>);
  rows.serve("set_as_help_menu", {"id"}, answer<set_as_help_menu>);
  rows.serve("text", {"id"}, answer<text>);
  rows.serve("set_text", {"id", "text"}, answer<set_text>);
  rows.serve("is_enabled", {"id"}, answer<is_enabled>);
  rows.serve("set_enabled", {"id", "enabled"}, answer<set_enabled>);
  rows.serve("set_accelerator", {"id", "accelerator"}, answer<set_accelerator>);
  rows.serve("is_checked", {"id"}, answer<is_checked>);
  rows.serve("set_checked", {"id", "checked"}, answer<set_checked>);
  rows.serve("set_icon", {"id", "icon"}, answer<set_icon>);
}

}  // namespace velmorrane::shell
