// The WebKitGTK side of the page operations: window and monitor readings,
// dialogs, events fired into pages, menus as menu bars and pop-ups. The
// toolkit in webkitgtk.cpp holds one and tells it where each window's parts
// are.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk_headers.hpp"
#include "velmorrane/shell/webview.hpp"

namespace velmorrane::shell {

struct GtkWindowParts {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// The toolkit's registry of open windows.
class GtkWindows {
 public:
  virtual ~GtkWindows() = default;
  virtual std::optional<GtkWindowParts> window_parts(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
};

// Shows or, with `toggle` when shown, closes the view's inspector.
Status inspect(WebKitWebView* view, bool enabled, bool toggle);

class GtkPageHooks final : public PageHooks {
 public:
  explicit GtkPageHooks(GtkWindows& windows) : windows_(windows) {}
  ~GtkPageHooks() override;
  GtkPageHooks(const GtkPageHooks&) = delete;
  GtkPageHooks& operator=(const GtkPageHooks&) = delete;

  void start(const ToolkitSettings& settings, ToolkitEvents& events) {
    settings_ = &settings;
    events_ = &events;
  }
  // Puts the view into the window below the place of a menu bar.
  void attach_view(GtkWidget* window, WebKitWebView* view);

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
  Status set_window_menu(const std::string& label, const MenuNode* menu) override;
  Status popup_menu(const std::string& label, const MenuNode& menu, Point at) override;
  void update_menu_item(const MenuNode& item) override;

 private:
  GtkWindow* parent_of(const std::string& label);
  GtkWidget* build_item(const MenuNode& node, const std::string& label, GtkAccelGroup* accel);
  GtkWidget* build_menu(const std::vector<MenuNode>& items, const std::string& label, GtkAccelGroup* accel);
  // Appends `items` to `shell`, a menu bar or pop-up the caller holds a
  // reference to; out of memory, `shell` is destroyed and released instead.
  bool fill_menu(GtkWidget* shell, const std::vector<MenuNode>& items, const std::string& label,
                 GtkAccelGroup* accel);
  void show_item(GtkWidget* item, const MenuNode& node);
  // The image scaled to an icon, made once per image however many items
  // show it; owned here.
  GdkPixbuf* icon_of(const SharedImage& image);
  static void on_item_activated(GtkMenuItem* item, gpointer self);
  static void on_item_destroyed(GtkWidget* item, gpointer self);
  void run_predefined(PredefinedItem what, const std::string& label);

  GtkWindows& windows_;
  const ToolkitSettings* settings_ = nullptr;
  ToolkitEvents* events_ = nullptr;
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
