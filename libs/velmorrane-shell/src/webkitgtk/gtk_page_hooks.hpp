// The WebKitGTK side of the page operations: window and monitor readings,
// dialogs, events fired into pages, and the menus (gtk_menus.hpp). The
// toolkit in webkitgtk.cpp holds one and tells it where each window's parts
// are.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtk_menus.hpp"
#include "gtk_windows.hpp"
#include "velmorrane/shell/webview.hpp"

namespace velmorrane::shell {

// Runs `task` once on the main thread when the main loop gets to sources of
// `priority`.
void run_idle(int priority, std::function<void()> task);

// Shows or, with `toggle` when shown, closes the view's inspector.
Status inspect(WebKitWebView* view, bool enabled, bool toggle);

class GtkPageHooks final : public PageHooks {
 public:
  explicit GtkPageHooks(GtkWindows& windows) : windows_(windows), menus_(windows) {}
  ~GtkPageHooks() override = default;
  GtkPageHooks(const GtkPageHooks&) = delete;
  GtkPageHooks& operator=(const GtkPageHooks&) = delete;

  void start(const ToolkitSettings& settings, ToolkitEvents& events) {
    settings_ = &settings;
    menus_.start(events);
  }
  // Puts the view of the new window `label` into it, below the place of a
  // menu bar.
  void attach_view(const std::string& label, GtkWidget* window, WebKitWebView* view) {
    menus_.attach_view(label, window, view);
  }

  std::optional<WindowInfo> window_info(const std::string& label) override;
  std::optional<Rect> webview_bounds(const std::string& label) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<Point> cursor_position() override;
  void set_maximized(const std::string& label, bool maximized) override;
  Status toggle_inspector(const std::string& label) override;
  void choose_file(const std::string& label, const FileDialogRequest& request,
                   std::function<void(std::optional<std::string>)> done) override;
  void show_message(const std::string& label, const MessageDialogRequest& request,
                    std::function<void(bool)> done) override;
  void deliver(const std::string& label, const std::string& document, const Delivery& delivery,
               std::function<void()> done) override;
  Status set_window_menu(const std::string& label, const MenuNode* menu) override {
    return menus_.set_window_menu(label, menu);
  }
  Status popup_menu(const std::string& label, const MenuNode& menu, Point at) override {
    return menus_.popup_menu(label, menu, at);
  }
  void update_menu_item(const MenuNode& item) override { menus_.update_menu_item(item); }
  void when_idle(std::function<void()> task) override;

 private:
  GtkWindow* parent_of(const std::string& label);

  GtkWindows& windows_;
  const ToolkitSettings* settings_ = nullptr;
  GtkMenus menus_;
};

}  // namespace velmorrane::shell
