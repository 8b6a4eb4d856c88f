// What the page operations need of a window toolkit, and nothing more: the
// readings they answer with, the dialogs, events fired into pages and menus
// shown on screen. Every hook runs on the main thread. A toolkit implements
// this next to its own hooks (webview.hpp); nothing here knows of windows
// beyond their labels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/operations/native.hpp"

namespace velmorrane::shell {

struct FileDialogRequest {
  bool directory = false;
  std::string title;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

// One event for the listeners of one document: a DOM CustomEvent `name` on
// its window for each id in `ids`, whose detail is {id, ...fields}, the
// fields being the members of the JSON object `fields_json` (the same text for
// every id and every document).
struct Delivery {
  std::string_view name;
  std::span<const std::uint64_t> ids;
  std::string_view fields_json;
};

struct MessageDialogRequest {
  std::string title;
  std::string message;  // plain text: no markup, never a format string
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
};

class PageHooks {
 public:
  virtual ~PageHooks() = default;
  // Readings (none of it when the window is unknown). Positions are on the
  // screen except webview_bounds, which is within the web view's window.
  virtual std::optional<WindowInfo> window_info(const std::string& label) = 0;
  virtual std::optional<Rect> webview_bounds(const std::string& label) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<Point> cursor_position() = 0;
  virtual void set_maximized(const std::string& label, bool maximized) = 0;
  // Shows, or closes when shown, the web inspector of the window's web view;
  // fails when the inspector is not enabled.
  virtual Status toggle_inspector(const std::string& label) = 0;
  // Native dialogs, modal to the window; `done` runs once, on the main thread.
  virtual void choose_file(const std::string& label, const FileDialogRequest& request,
                           std::function<void(std::optional<std::string>)> done) = 0;
  virtual void show_message(const std::string& label, const MessageDialogRequest& request,
                            std::function<void(bool)> done) = 0;
  // Sends `delivery` to the document `document` (the token its web process
  // gave it) in the main frame of `label`; the web process fires it only if
  // that document is still the one shown there, and never splices it into
  // script. `done` runs once, on the main thread, when the page's process has
  // answered (fired or dropped) or cannot answer any more.
  virtual void deliver(const std::string& label, const std::string& document, const Delivery& delivery,
                       std::function<void()> done) = 0;
  // Shows `menu` as the window's menu (a menu bar), or none (nullptr). A
  // menu the toolkit cannot draw (out of memory) leaves no bar and an error.
  virtual Status set_window_menu(const std::string& label, const MenuNode* menu) = 0;
  // Shows `menu` as a pop-up at `at` within the window's web view, until it
  // is closed or its window goes.
  virtual Status popup_menu(const std::string& label, const MenuNode& menu, Point at) = 0;
  // Runs `task` on the main thread once the events waiting now (the pages'
  // calls among them) have been handled.
  virtual void when_idle(std::function<void()> task) = 0;
  // An item's text, state, shortcut or icon changed: shown wherever it is.
  virtual void update_menu_item(const MenuNode& item) = 0;
};

}  // namespace velmorrane::shell
