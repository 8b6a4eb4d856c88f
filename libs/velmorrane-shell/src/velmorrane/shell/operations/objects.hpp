// The native objects pages create (images, menus and menu items), by numeric
// id, each owned by the page that made it: a page sees only its own objects,
// holds a bounded number of them, and loses them all when it goes away. The
// bounds hold for each page and for all pages together; an image's pixels are
// counted once, however many items show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/operations/native.hpp"
#include "velmorrane/shell/operations/page_key.hpp"
#include "velmorrane/shell/operations/shares.hpp"

namespace velmorrane::shell {

inline constexpr std::size_t MAX_OBJECTS_PER_PAGE = 1024;
inline constexpr std::size_t MAX_OBJECTS = 4096;  // over every page
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 4096;
inline constexpr std::size_t MAX_IMAGE_BYTES_PER_PAGE = 64u * 1024 * 1024;
inline constexpr std::size_t MAX_IMAGE_BYTES = 256u * 1024 * 1024;  // over every page
inline constexpr ShareBound OBJECT_BOUND{.per_page = MAX_OBJECTS_PER_PAGE, .total = MAX_OBJECTS};
inline constexpr ShareBound IMAGE_BOUND{.per_page = MAX_IMAGE_BYTES_PER_PAGE, .total = MAX_IMAGE_BYTES};
inline constexpr std::size_t MAX_MENU_ITEMS = 256;
// What one menu bar or one pop-up menu draws: its entries over all its
// submenus, an item that sits in two submenus counting twice.
inline constexpr std::size_t MAX_MENU_ENTRIES_SHOWN = 1024;
inline constexpr std::size_t MAX_MENU_TEXT_BYTES = 512;

struct MenuObject {
  MenuKind kind = MenuKind::Item;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::string accelerator_text;  // as the page wrote it
  SharedImage icon;
  PredefinedItem predefined = PredefinedItem::Separator;
  std::vector<std::uint64_t> children;  // menus and submenus
};

struct NativeObject {
  PageKey owner;
  SharedImage image;
  std::optional<MenuObject> menu;
};

// An image from RGBA bytes: width and height from 1 to MAX_IMAGE_SIDE and
// exactly width * height * 4 bytes.
Result<RgbaImage> image_from_rgba(std::vector<std::uint8_t> bytes, std::uint64_t width, std::uint64_t height);

// "menu", "submenu", "item", "check", "icon", "predefined".
std::optional<MenuKind> menu_kind_named(std::string_view name);
std::string menu_kind_name(MenuKind kind);
std::optional<PredefinedItem> predefined_item_named(std::string_view name);
std::string predefined_item_name(PredefinedItem item);
// The text a predefined item shows when the page gives none.
std::string predefined_item_text(PredefinedItem item);
// "CmdOrCtrl+Shift+K", "Alt+F4", "Delete": modifiers then one key. Any
// accelerator the grammar reads is kept and shown beside its item.
Result<Accelerator> parse_accelerator(std::string_view text);

class ObjectTable {
 public:
  // The pages of windows the program opened keep their share of both totals
  // (shares.hpp); `windows` outlives the table.
  explicit ObjectTable(const WindowRecords& windows = WindowRecords::none()) : windows_(&windows) {}

  // Refused when the page, the pop-ups' pages together or all pages together
  // would hold too many objects or image bytes.
  Result<std::uint64_t> add(const PageKey& owner, NativeObject object);
  // Shows `icon` (null: none) on the page's icon item, within the bounds.
  Status set_icon(const PageKey& owner, std::uint64_t item, SharedImage icon);
  // The page's own object; the error names `key`'s value as unknown.
  Result<NativeObject*> find(const PageKey& owner, std::uint64_t id);
  // The page's menu object `id` of one of `kinds`; the error says what it
  // must be.
  Result<MenuObject*> find_menu(const PageKey& owner, std::uint64_t id,
                                std::initializer_list<MenuKind> kinds);
  // Any page's object (for toolkit callbacks), or nullptr.
  NativeObject* find_any(std::uint64_t id);
  // Releases one object; it leaves every menu that held it.
  Status close(const PageKey& owner, std::uint64_t id);
  // Releases every object of pages in the window; returns their ids.
  std::vector<std::uint64_t> release_window(const std::string& label);

  // Menu structure. `menu` must be a menu or submenu, `item` anything but a
  // menu; a submenu never ends up inside itself.
  Status insert(const PageKey& owner, std::uint64_t menu, std::uint64_t item,
                std::optional<std::size_t> position);
  Status remove(const PageKey& owner, std::uint64_t menu, std::uint64_t item);
  Result<std::uint64_t> remove_at(const PageKey& owner, std::uint64_t menu, std::size_t position);

  // The menu as the toolkit shows it, and one item without its children.
  MenuNode snapshot(std::uint64_t id) const;
  MenuNode node(std::uint64_t id) const;
  // The entries `menu` draws over all its submenus, each place an item sits
  // in counting once; counting stops once past `stop`.
  std::size_t entries_shown(std::uint64_t menu, std::size_t stop = MAX_MENU_ENTRIES_SHOWN) const;
  // {"id", "kind", "text", "enabled", and "checked" for check items,
  // "accelerator" when set, "predefined" for predefined items}.
  Json describe(std::uint64_t id) const;
  // Menus or submenus that hold `id`, directly or deeper.
  bool contains(std::uint64_t menu, std::uint64_t id) const;

  std::size_t size() const { return objects_.size(); }
  // The bytes of the distinct images the page's objects hold (every page's
  // when `owner` is null).
  std::size_t image_bytes(const PageKey* owner) const;

 private:
  // Refused when adding `objects` objects and the images `images` would take
  // the page, the pop-ups' pages or all pages past a bound.
  Status admit(const PageKey& owner, std::size_t objects, std::vector<const RgbaImage*> images) const;

  const WindowRecords* windows_;
  std::map<std::uint64_t, NativeObject> objects_;
  std::uint64_t next_id_ = 1;
};

}  // namespace velmorrane::shell
