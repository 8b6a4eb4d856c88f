// Menus drawn with GTK: the menu bar above a window's web view and pop-up
// menus over it.
//
// What a menu costs on screen does not grow with the windows that show it: a
// menu shown as the bar of several windows (the application menu is shown in
// every one) is drawn once, in the window the user works in, and moves with
// the focus; the other windows keep its place empty and share its shortcuts.
// A change to a shown menu changes the widgets of what changed and keeps the
// rest. A window shows at most one pop-up menu: showing another dismisses the
// first, and a pop-up menu that closes, is dismissed or whose window closes
// goes with its widgets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk_windows.hpp"
#include "velmorrane/shell/webview.hpp"

namespace velmorrane::shell {

class GtkMenus {
 public:
  explicit GtkMenus(GtkWindows& windows) : windows_(windows) {}
  ~GtkMenus();
  GtkMenus(const GtkMenus&) = delete;
  GtkMenus& operator=(const GtkMenus&) = delete;

  void start(ToolkitEvents& events) { events_ = &events; }
  // Puts the view of the new window `label` into it, below the place of a
  // menu bar.
  void attach_view(const std::string& label, GtkWidget* window, WebKitWebView* view);
  Status set_window_menu(const std::string& label, const MenuNode* menu);
  Status popup_menu(const std::string& label, const MenuNode& menu, Point at);
  void update_menu_item(const MenuNode& item);

 private:
  // What one window holds of the menus.
  struct Place {
    std::string label;
    WebKitWebView* view = nullptr;
    GtkWidget* slot = nullptr;   // where its menu bar goes, kept as high as the bar when it is elsewhere
    std::uint64_t menu = 0;      // the menu its bar shows; 0: none
    GtkWidget* popup = nullptr;  // its pop-up menu, referenced here
  };
  // A menu drawn as a menu bar, in the slot of `holder`.
  struct Bar {
    GtkWidget* bar = nullptr;  // referenced here
    GtkAccelGroup* accel = nullptr;
    GtkWidget* holder = nullptr;
  };

  // Brings `bar` up to `items`: widgets of items that stay are kept, those of
  // items that went are destroyed, new ones are built. False when it ran out
  // of memory.
  bool draw(GtkWidget* shell, const std::vector<MenuNode>& items, GtkAccelGroup* accel);
  void reconcile(GtkWidget* shell, const std::vector<MenuNode>& items, GtkAccelGroup* accel);
  GtkWidget* build_item(const MenuNode& node, GtkAccelGroup* accel);
  void show_item(GtkWidget* item, const MenuNode& node);
  // The image scaled to an icon, made once per image however many items
  // show it; owned here.
  GdkPixbuf* icon_of(const SharedImage& image);

  // The window stops showing its bar; a bar no window shows goes.
  void leave_bar(GtkWidget* window, Place& place);
  void drop_bar(std::uint64_t menu);
  // Moves the bar into the slot of `window`.
  void hold_bar(Bar& bar, GtkWidget* window);
  // The other windows that show the bar keep its height free.
  void keep_places(std::uint64_t menu, const Bar& bar);
  void close_popup(Place& place);

  static void on_window_active(GtkWidget* window, GParamSpec*, gpointer self);
  static void on_window_destroyed(GtkWidget* window, gpointer self);
  static void on_popup_deactivated(GtkMenuShell* popup, gpointer self);
  static void on_item_activated(GtkMenuItem* item, gpointer self);
  static void on_item_destroyed(GtkWidget* item, gpointer self);
  // The window whose bar or pop-up menu shows `item`.
  Place* place_of_item(GtkWidget* item);
  void run_predefined(PredefinedItem what, const Place& place);

  GtkWindows& windows_;
  ToolkitEvents* events_ = nullptr;
  std::map<GtkWidget*, Place> places_;
  std::map<std::uint64_t, Bar> bars_;
  // The widgets that show each menu item, by the item's id.
  std::multimap<std::uint64_t, GtkWidget*> item_widgets_;
  struct Icon {
    std::weak_ptr<const RgbaImage> image;  // expired: the address may be another image's
    GdkPixbuf* pixbuf = nullptr;
  };
  std::map<const RgbaImage*, Icon> icons_;
  // Set while the model's state is copied onto widgets, whose own signals
  // must not read as the user's.
  bool updating_ = false;
};

}  // namespace velmorrane::shell
