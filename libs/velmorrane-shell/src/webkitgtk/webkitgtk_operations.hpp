// The WebKitGTK side of the page operations: window and monitor readings,
// events fired into pages, menus as menu bars and pop-ups. The toolkit class
// in webkitgtk.cpp derives from this and tells it where each window's parts
// are.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gtk_headers.hpp"
#include "velmorrane/shell/webview.hpp"

namespace velmorrane::shell {

class GtkPageOperations : public Toolkit {
 public:
  std::optional<WindowInfo> window_info(const std::string& label) override;
  std::optional<Rect> webview_bounds(const std::string& label) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<Point> cursor_position() override;
  void set_maximized(const std::string& label, bool maximized) override;
  void deliver_event(const std::string& label, const std::string& name,
                     const std::string& detail_json) override;
  void set_window_menu(const std::string& label, const MenuNode* menu) override;
  Status popup_menu(const std::string& label, const MenuNode& menu, Point at) override;
  void update_menu_item(const MenuNode& item) override;

 protected:
  struct WindowParts {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
  };
  virtual std::optional<WindowParts> window_parts(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  // Puts the view into the window below the place of a menu bar; menu
  // activations are reported to `events`.
  void attach_view(GtkWidget* window, WebKitWebView* view, ToolkitEvents& events);

 private:
  GtkWidget* build_item(const MenuNode& node, const std::string& label, GtkAccelGroup* accel);
  GtkWidget* build_menu(const std::vector<MenuNode>& items, const std::string& label, GtkAccelGroup* accel);
  void show_item(GtkWidget* item, const MenuNode& node);
  static void on_item_activated(GtkMenuItem* item, gpointer self);
  static void on_item_destroyed(GtkWidget* item, gpointer self);
  void run_predefined(PredefinedItem what, const std::string& label);

  ToolkitEvents* page_events_ = nullptr;
  // The widgets that show each menu item, by the item's id.
  std::multimap<std::uint64_t, GtkWidget*> item_widgets_;
  // Set while the model's state is copied onto widgets, whose own signals
  // must not read as the user's.
  bool updating_ = false;
};

}  // namespace velmorrane::shell
