/*
 * Keeps the native objects of all pages, images and menu objects alike, in one table keyed by id,
 * and turns menu objects into the trees a toolkit draws. Each object belongs to one page, and page
 * requests reach it through find or find_menu, which compare the owner. Menus hold the ids of
 * their children, not the objects, so closing an object must also strike its id from the menus.
 * Anything that takes more room passes admit before the table changes. Insert keeps menus free of
 * cycles, which the recursive walks rely on to end. The names and shortcuts that pages write are
 * translated here too.
 */
#include "velmorrane/shell/operations/objects.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::shell {
namespace {

struct KindName {
  MenuKind kind;
  const char* name;
};
// Read in both directions, by menu_kind_named and menu_kind_name. A new kind needs a row here and
// a larger array size; without one its name falls back to "item" and pages cannot ask for it.
constexpr std::array<KindName, 6> KIND_NAMES = {{{MenuKind::Menu, "menu"},
                                                 {MenuKind::Submenu, "submenu"},
                                                 {MenuKind::Item, "item"},
                                                 {MenuKind::Check, "check"},
                                                 {MenuKind::Icon, "icon"},
                                                 {MenuKind::Predefined, "predefined"}}};

// `name` is what pages write and read, and `text` is the label shown when the page gives none. A
// separator has an empty label.
struct PredefinedName {
  PredefinedItem item;
  const char* name;
  const char* text;
};
constexpr std::array<PredefinedName, 17> PREDEFINED = {{
    {PredefinedItem::Separator, "separator", ""},
    {PredefinedItem::Copy, "copy", "Copy"},
    {PredefinedItem::Cut, "cut", "Cut"},
    {PredefinedItem::Paste, "paste", "Paste"},
    {PredefinedItem::SelectAll, "select_all", "Select All"},
    {PredefinedItem::Undo, "undo", "Undo"},
    {PredefinedItem::Redo, "redo", "Redo"},
    {PredefinedItem::Minimize, "minimize", "Minimize"},
    {PredefinedItem::Maximize, "maximize", "Maximize"},
    {PredefinedItem::Fullscreen, "fullscreen", "Toggle Full Screen"},
    {PredefinedItem::CloseWindow, "close_window", "Close Window"},
    {PredefinedItem::Quit, "quit", "Quit"},
    {PredefinedItem::About, "about", "About"},
    {PredefinedItem::Hide, "hide", "Hide"},
    {PredefinedItem::HideOthers, "hide_others", "Hide Others"},
    {PredefinedItem::ShowAll, "show_all", "Show All"},
    {PredefinedItem::Services, "services", "Services"},
}};

// "F1" to "F24", either case.
bool is_function_key(std::string_view key) {
  // The length limit keeps the number to two digits, so the sum below cannot overflow.
  if (key.size() < 2 || key.size() > 3 || (key[0] != 'F' && key[0] != 'f')) return false;
  int n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // A leading zero is refused, so "F5" and "F24" pass while "F05", "F0" and "F25" do not.
  return key[1] != '0' && n >= 1 && n <= 24;
}

bool is_menu(MenuKind kind) { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }

// The images an object holds (null where none).
std::array<const RgbaImage*, 2> images_of(const NativeObject& o) {
  // Plain pointers, good only while the object or another holder keeps the images alive. Callers
  // use them to compare and to measure.
  return {o.image.get(), o.menu ? o.menu->icon.get() : nullptr};
}

}  // namespace

Result<RgbaImage> image_from_rgba(std::vector<std::uint8_t> bytes, std::uint64_t width,
                                  std::uint64_t height) {
  // Zero has to be refused by itself: 0 * height * 4 is 0, which an empty buffer would match.
  // Bounding the sides first also keeps the product below within range.
  if (width == 0 || height == 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
    return fail("width and height must be from 1 to " + std::to_string(MAX_IMAGE_SIDE));
  if (bytes.size() != width * height * 4)
    return fail("width * height * 4 is " + std::to_string(width * height * 4) + " but " +
                std::to_string(bytes.size()) + " bytes were given");
  return RgbaImage{
      .pixels = std::move(bytes), .width = std::uint32_t(width), .height = std::uint32_t(height)};
}

std::optional<MenuKind> menu_kind_named(std::string_view name) {
  for (const auto& k : KIND_NAMES)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

std::string menu_kind_name(MenuKind kind) {
  for (const auto& k : KIND_NAMES)
    if (k.kind == kind) return k.name;
  return "item";
}

std::optional<PredefinedItem> predefined_item_named(std::string_view name) {
  for (const auto& p : PREDEFINED)
    if (name == p.name) return p.item;
  return std::nullopt;
}

std::string predefined_item_name(PredefinedItem item) {
  for (const auto& p : PREDEFINED)
    if (p.item == item) return p.name;
  return "separator";
}

std::string predefined_item_text(PredefinedItem item) {
  for (const auto& p : PREDEFINED)
    if (p.item == item) return p.text;
  return "";
}

bool accelerator_is_bound(const Accelerator& a) {
  // Shift is not looked at anywhere, so Shift+K counts like K alone and stays unbound.
  // Ctrl+Shift+K is bound through its Ctrl.
  if (is_function_key(a.key) || a.control || a.super) return true;
  if (!a.alt) return false;
  // Option types a character with a printable key on a Mac, and moves or
  // deletes by word with these.
  const auto key = ascii_lower(a.key);
  const bool printable = key.size() == 1 || key == "space" || key == "plus" || key == "minus";
  const bool edits = key == "up" || key == "down" || key == "left" || key == "right" || key == "backspace" ||
                     key == "delete";
  // Alt+Enter is neither printable nor an editing key and is bound. Alt+K and Alt+Left are not.
  return !printable && !edits;
}

// Splits the text at each "+", reads all parts but the last as modifiers and the last as the key.
// "Ctrl+Shift+k" gives the parts "Ctrl", "Shift" and "k", hence control, shift and the key "K".
// "Ctrl+" ends in an empty part, which is refused as an unknown key.
Result<Accelerator> parse_accelerator(std::string_view text) {
  // The loop below computes text.size() - 1, which would wrap around for an empty text.
  if (text.empty() || text.size() > 64) return fail("must be from 1 to 64 bytes");
  Accelerator out;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    // In "Ctrl++" the first "+" is at 4 and ends "Ctrl", so start becomes 5. The next "+" is at 5,
    // both the start and the last byte, so it is taken as the key and not as a separator.
    auto plus = text.find('+', start);
    // "Ctrl++" ends in the key "+".
    if (plus == text.size() - 1 && plus == start) plus = std::string_view::npos;
    parts.emplace_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = ascii_lower(parts[i]);
    if (m == "ctrl" || m == "control" || m == "cmd" || m == "command" || m == "cmdorctrl" ||
        m == "commandorcontrol")
      out.control = true;
    else if (m == "alt" || m == "option")
      out.alt = true;
    else if (m == "shift")
      out.shift = true;
    else if (m == "super" || m == "meta")
      out.super = true;
    else
      return fail("unknown modifier \"" + parts[i] + "\"");
  }
  const std::string& key = parts.back();
  static const std::vector<std::string> NAMED = {
      "Enter", "Return", "Space", "Tab",  "Escape", "Backspace", "Delete",   "Insert", "Up",
      "Down",  "Left",   "Right", "Home", "End",    "PageUp",    "PageDown", "Plus",   "Minus"};
  bool ok = key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z') ||
                                (key[0] >= '0' && key[0] <= '9') ||
                                std::string_view("+-=,./;'[]\\`").find(key[0]) != std::string_view::npos);
  ok = ok || is_function_key(key);
  for (const auto& named : NAMED) ok = ok || ascii_lower(key) == ascii_lower(named);
  if (!ok) return fail("unknown key \"" + key + "\"");
  // Single letters are stored in upper case (32 is the distance between the cases in ASCII).
  // Longer names keep the page's spelling, so whoever compares them must ignore case.
  out.key =
      key.size() == 1 ? std::string(1, char(key[0] >= 'a' && key[0] <= 'z' ? key[0] - 32 : key[0])) : key;
  return out;
}

// Counts each image once however many objects share it: a 100 by 100 image shown by three items is
// 40000 bytes. A null `owner` counts the images of all pages.
std::size_t ObjectTable::image_bytes(const PageKey* owner) const {
  std::set<const RgbaImage*> seen;
  std::size_t bytes = 0;
  for (const auto& [id, o] : objects_) {
    if (owner != nullptr && o.owner != *owner) continue;
    for (const auto* image : images_of(o))
      if (image != nullptr && seen.insert(image).second) bytes += image->pixels.size();
  }
  return bytes;
}

// Tells whether `owner` may take `objects` more objects and hold `images`, without changing the
// table. It recounts the whole table on each call, so no running totals have to be kept in step
// when objects are closed or released.
Status ObjectTable::admit(const PageKey& owner, std::size_t objects,
                          std::vector<const RgbaImage*> images) const {
  Held held_objects;
  std::set<const RgbaImage*> page_images, popup_images, all_images;
  for (const auto& [id, o] : objects_) {
    const bool own = o.owner == owner;
    const bool popup = !windows_->program(o.owner.label);
    // An owner whose window label has no program counts as a pop-up. Those pages share a bound of
    // their own besides the one for each page.
    held_objects.page += own ? 1 : 0;
    held_objects.popups += popup ? 1 : 0;
    for (const auto* image : images_of(o)) {
      if (image == nullptr) continue;
      all_images.insert(image);
      if (own) page_images.insert(image);
      if (popup) popup_images.insert(image);
    }
  }
  held_objects.all = objects_.size();
  switch (would_pass(OBJECT_BOUND, *windows_, owner.label, held_objects, objects)) {
    case Past::Page:
      return fail("a page may hold at most " + std::to_string(MAX_OBJECTS_PER_PAGE) + " native objects");
    case Past::All:
      return fail("all pages together may hold at most " + std::to_string(MAX_OBJECTS) + " native objects");
    case Past::Popups:
      return fail("the pages of pop-up windows together may hold at most " +
                  std::to_string(popup_room(OBJECT_BOUND, *windows_)) + " native objects");
    case Past::Nothing: break;
  }
  auto bytes = [](const std::set<const RgbaImage*>& held) {
    std::size_t n = 0;
    for (const auto* image : held) n += image->pixels.size();
    return n;
  };
  // Only images the page does not hold yet take more room.
  std::size_t more = 0;
  std::erase(images, nullptr);
  // The set drops repeats, so an object whose own image is also its icon is charged for it once.
  for (const auto* image : std::set<const RgbaImage*>(images.begin(), images.end()))
    if (!page_images.contains(image)) more += image->pixels.size();
  const Held held_bytes{.page = bytes(page_images), .popups = bytes(popup_images), .all = bytes(all_images)};
  switch (would_pass(IMAGE_BOUND, *windows_, owner.label, held_bytes, more)) {
    case Past::Page:
      return fail("a page's images may hold at most " + std::to_string(MAX_IMAGE_BYTES_PER_PAGE) + " bytes");
    case Past::All:
      return fail("the images of all pages together may hold at most " + std::to_string(MAX_IMAGE_BYTES) +
                  " bytes");
    case Past::Popups:
      return fail("the images of pop-up windows' pages together may hold at most " +
                  std::to_string(popup_room(IMAGE_BOUND, *windows_)) + " bytes");
    case Past::Nothing: break;
  }
  return {};
}

Result<std::uint64_t> ObjectTable::add(const PageKey& owner, NativeObject object) {
  auto images = images_of(object);
  // The check runs before an id is drawn and before the move, so a refused object leaves the table
  // as it was. The pointers in `images` are still held by `object` here.
  if (auto ok = admit(owner, 1, {images.begin(), images.end()}); !ok) return ok.take_error();
  object.owner = owner;
  auto id = next_id_++;
  objects_.emplace(id, std::move(object));
  return id;
}

Status ObjectTable::set_icon(const PageKey& owner, std::uint64_t item, SharedImage icon) {
  auto found = find_menu(owner, item, {MenuKind::Icon});
  if (!found) return found.take_error();
  // No new object is added, hence 0. The icon being replaced is still in the table during this
  // check, so there must be room for the old and the new image together.
  if (auto ok = admit(owner, 0, {icon.get()}); !ok) return ok;
  (*found)->icon = std::move(icon);
  return {};
}

Result<NativeObject*> ObjectTable::find(const PageKey& owner, std::uint64_t id) {
  auto found = objects_.find(id);
  // Another page's object gives the same error as an id that does not exist, so the answer does
  // not tell a page which ids others hold.
  if (found == objects_.end() || found->second.owner != owner)
    return fail("this page has no native object " + std::to_string(id));
  return &found->second;
}

Result<MenuObject*> ObjectTable::find_menu(const PageKey& owner, std::uint64_t id,
                                           std::initializer_list<MenuKind> kinds) {
  auto found = find(owner, id);
  if (!found) return found.take_error();
  auto& menu = (*found)->menu;
  // An image object has no menu part and fails like a menu object of the wrong kind. For the kinds
  // Item and Check the message reads "must name a item or check".
  if (!menu || std::find(kinds.begin(), kinds.end(), menu->kind) == kinds.end()) {
    std::string names;
    for (auto k : kinds) names += (names.empty() ? "" : " or ") + menu_kind_name(k);
    return fail("must name a " + names);
  }
  return &*menu;
}

// Looks the id up without comparing owners, so a caller acting for a page should use find instead.
NativeObject* ObjectTable::find_any(std::uint64_t id) {
  auto found = objects_.find(id);
  return found == objects_.end() ? nullptr : &found->second;
}

Status ObjectTable::close(const PageKey& owner, std::uint64_t id) {
  auto found = find(owner, id);
  if (!found) return found.take_error();
  objects_.erase(id);
  // Menus do not record where an item sits, and an item may be in several, so every menu is
  // searched. The children of a closed menu stay in the table as objects of their own.
  for (auto& [other, o] : objects_)
    if (o.menu) std::erase(o.menu->children, id);
  return {};
}

std::vector<std::uint64_t> ObjectTable::release_window(const std::string& label) {
  // The ids are collected first, since erasing inside the loop would invalidate the iterator it
  // runs on. The label alone is compared, so this covers each page the window has held objects
  // for.
  std::vector<std::uint64_t> gone;
  for (const auto& [id, o] : objects_)
    if (o.owner.label == label) gone.push_back(id);
  for (auto id : gone) objects_.erase(id);
  // Objects of one page only ever sit in that page's menus.
  return gone;
}

// Searches below `menu` at any depth. A menu does not contain itself, which is why insert compares
// the two ids separately.
bool ObjectTable::contains(std::uint64_t menu, std::uint64_t id) const {
  auto found = objects_.find(menu);
  if (found == objects_.end() || !found->second.menu) return false;
  for (auto child : found->second.menu->children)
    if (child == id || contains(child, id)) return true;
  return false;
}

Status ObjectTable::insert(const PageKey& owner, std::uint64_t menu, std::uint64_t item,
                           std::optional<std::size_t> position) {
  auto parent = find_menu(owner, menu, {MenuKind::Menu, MenuKind::Submenu});
  if (!parent) return parent.take_error();
  auto child = find(owner, item);
  if (!child) return child.take_error();
  // Images and top-level menus cannot be placed inside a menu.
  if (!(*child)->menu || (*child)->menu->kind == MenuKind::Menu)
    return fail(std::to_string(item) + " is not a submenu or a menu item");
  auto& children = (*parent)->children;
  if (std::find(children.begin(), children.end(), item) != children.end())
    return fail(std::to_string(item) + " is already in the menu");
  if (children.size() >= MAX_MENU_ITEMS)
    return fail("a menu holds at most " + std::to_string(MAX_MENU_ITEMS) + " items");
  if ((*child)->menu->kind == MenuKind::Submenu) {
    // If submenu 5 holds submenu 6, putting 5 into 6 is refused because contains(5, 6) is true.
    // Without this the recursion in contains and snapshot would not end.
    if (item == menu || contains(item, menu)) return fail("a submenu cannot hold itself");
    // A submenu sits in one menu at a time, so what a menu shows stays as
    // large as the page's objects and never grows by repetition.
    for (const auto& [id, o] : objects_)
      if (o.menu &&
          std::find(o.menu->children.begin(), o.menu->children.end(), item) != o.menu->children.end())
        return fail("the submenu " + std::to_string(item) + " is already in a menu");
  }
  auto at = position ? std::min(*position, children.size()) : children.size();
  // With children 7 and 9, inserting 8 at position 1 gives 7, 8, 9. Position 2 appends, as does no
  // position, and 3 is refused.
  if (position && *position > children.size())
    return fail("position " + std::to_string(*position) + " is past the menu's " +
                std::to_string(children.size()) + " items");
  children.insert(children.begin() + std::ptrdiff_t(at), item);
  return {};
}

Status ObjectTable::remove(const PageKey& owner, std::uint64_t menu, std::uint64_t item) {
  auto parent = find_menu(owner, menu, {MenuKind::Menu, MenuKind::Submenu});
  if (!parent) return parent.take_error();
  auto& children = (*parent)->children;
  auto found = std::find(children.begin(), children.end(), item);
  if (found == children.end()) return fail(std::to_string(item) + " is not in the menu");
  children.erase(found);
  return {};
}

Result<std::uint64_t> ObjectTable::remove_at(const PageKey& owner, std::uint64_t menu, std::size_t position) {
  auto parent = find_menu(owner, menu, {MenuKind::Menu, MenuKind::Submenu});
  if (!parent) return parent.take_error();
  auto& children = (*parent)->children;
  // Here the position must be below the size, whereas insert also accepts one equal to it.
  if (position >= children.size())
    return fail("position " + std::to_string(position) + " is past the menu's " +
                std::to_string(children.size()) + " items");
  auto id = children[position];
  children.erase(children.begin() + std::ptrdiff_t(position));
  return id;
}

// Copies one object without its children. An id that is unknown or names an image gives a node
// with default values, never an error.
MenuNode ObjectTable::node(std::uint64_t id) const {
  MenuNode node;
  node.id = id;
  auto found = objects_.find(id);
  if (found == objects_.end() || !found->second.menu) return node;
  const MenuObject& m = *found->second.menu;
  node.kind = m.kind;
  node.text = m.text;
  node.enabled = m.enabled;
  node.checked = m.checked;
  node.accelerator = m.accelerator;
  node.icon = m.icon;
  node.predefined = m.predefined;
  return node;
}

// Copies the whole tree by recursion, so later changes in the table do not reach it. Icons are
// shared pointers, so their pixels are not copied.
MenuNode ObjectTable::snapshot(std::uint64_t id) const {
  MenuNode out = node(id);
  auto found = objects_.find(id);
  if (found == objects_.end() || !found->second.menu) return out;
  for (auto child : found->second.menu->children) out.children.push_back(snapshot(child));
  return out;
}

// Counts the entries at all levels, leaving out the menu itself: two submenus of three items each
// make 8. Counting ends once the total passes `stop`, so a result above it says only that there
// are too many, not how many. With stop = 4 the same menu gives 2, then 5, and ends there.
std::size_t ObjectTable::entries_shown(std::uint64_t menu, std::size_t stop) const {
  std::size_t count = 0;
  std::vector<std::uint64_t> todo = {menu};
  while (!todo.empty() && count <= stop) {
    auto found = objects_.find(todo.back());
    todo.pop_back();
    if (found == objects_.end() || !found->second.menu) continue;
    for (auto child : found->second.menu->children) {
      ++count;
      todo.push_back(child);
    }
  }
  return count;
}

Json ObjectTable::describe(std::uint64_t id) const {
  auto found = objects_.find(id);
  if (found == objects_.end() || !found->second.menu) return nullptr;
  const MenuObject& m = *found->second.menu;
  Json out = {{"id", id}, {"kind", menu_kind_name(m.kind)}, {"text", m.text}, {"enabled", m.enabled}};
  if (m.kind == MenuKind::Check) out["checked"] = m.checked;
  // Answers with the text the page wrote, such as "ctrl+k", not the parsed form.
  if (m.accelerator) out["accelerator"] = m.accelerator_text;
  if (m.kind == MenuKind::Predefined) out["item"] = predefined_item_name(m.predefined);
  if (is_menu(m.kind)) out["items"] = m.children.size();
  return out;
}

}  // namespace velmorrane::shell
