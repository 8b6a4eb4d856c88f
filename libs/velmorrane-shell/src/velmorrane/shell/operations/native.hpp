// What the page operations and a toolkit exchange: window and monitor
// readings, and menus as plain trees the toolkit turns into its own widgets.
// Positions and sizes are in the toolkit's logical pixels; a monitor's or a
// window's scale factor turns them into device pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/shell/embedded.hpp"
#include "velmorrane/shell/geometry.hpp"

namespace velmorrane::shell {

struct WindowInfo {
  Rect inner;  // the content area, on the screen
  Rect outer;  // with the frame the window manager draws, when there is one
  double scale_factor = 1;
  std::string title;
  bool dark = false;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool visible = false;
  bool enabled = false;
  bool always_on_top = false;
  // Index into Toolkit::monitors() of the monitor that holds most of it.
  std::optional<std::size_t> monitor;
};

struct MonitorInfo {
  std::optional<std::string> name;
  Rect bounds;
  Rect work_area;
  double scale_factor = 1;
  bool primary = false;
};

enum class MenuKind { Menu, Submenu, Item, Check, Icon, Predefined };

// Native actions a predefined item stands for.
enum class PredefinedItem {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  CloseWindow,
  Quit,
  About,
  Hide,
  HideOthers,
  ShowAll,
  Services,
};

// A keyboard shortcut: modifier flags and one key name ("K", "F5", "Enter").
struct Accelerator {
  bool control = false;  // Command on macOS when written CmdOrCtrl
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;
};

// Whether a toolkit binds the accelerator as a shortcut; every other one is
// only shown beside its item. A window takes a shortcut before its page sees
// the key, so what a field needs stays unbound: a key other than F1 to F24
// alone or with Shift (it types, selects, moves or deletes), and Alt with a
// printable key (on a Mac Option types "@", "€"), an arrow, Backspace or
// Delete (Option moves and deletes by word). Bound: F1 to F24 with any
// modifiers, anything with Ctrl (Command) or Super, and Alt with any other
// key (Alt+Enter, Alt+Tab).
bool accelerator_is_bound(const Accelerator& accelerator);

// An image's pixels, shared by the image object, the items that show it and
// what the toolkit draws: held once however often it is shown.
using SharedImage = std::shared_ptr<const RgbaImage>;

// One menu object as the toolkit shows it; children for menus and submenus.
struct MenuNode {
  std::uint64_t id = 0;
  MenuKind kind = MenuKind::Item;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  SharedImage icon;
  PredefinedItem predefined = PredefinedItem::Separator;
  std::vector<MenuNode> children;
};

}  // namespace velmorrane::shell
