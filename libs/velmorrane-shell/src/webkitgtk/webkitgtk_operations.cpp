/*
 * Carries out on GTK 3 and WebKitGTK what pages ask of their windows: geometry and state,
 * monitors, menus, the inspector, dialogs and messages into the page. The label-based calls first
 * look up the window and web view through windows_ and give up early when there is none. Menu
 * widgets carry their id, window label and accelerator as GObject data, so the static signal
 * handlers can work from the widget alone. item_widgets_ leads back from a node id to the widgets
 * that draw it, and updating_ keeps changes made by code from being reported as clicks. Answers to
 * dialogs and deliveries come later, from the main loop.
 */
#include "gtk_headers.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "webkitgtk_operations.hpp"

namespace velmorrane::shell {
namespace {

// A delivery to a page, as the web-process extension reads it:
// (document token, DOM event name, listener ids, detail fields as JSON).
constexpr const char* DELIVER_MESSAGE = "velmorrane.deliver";

// Keys for g_object_set_data. The menu bar hangs on the window, the accelerator group on both the
// window and its items, the rest on the items. The bar, group, label and image stored this way are
// plain pointers except the window's accelerator group, which is stored with a reference.
constexpr const char* MENU_BAR_KEY = "velmorrane-menu-bar";
constexpr const char* ACCEL_GROUP_KEY = "velmorrane-accel-group";
constexpr const char* ITEM_ID_KEY = "velmorrane-item-id";
constexpr const char* ITEM_TEXT_KEY = "velmorrane-item-text";
constexpr const char* ITEM_IMAGE_KEY = "velmorrane-item-image";
constexpr const char* ITEM_WINDOW_KEY = "velmorrane-item-window";
constexpr const char* ITEM_PREDEFINED_KEY = "velmorrane-item-predefined";
constexpr const char* ITEM_ACCEL_KEY = "velmorrane-item-accel";

constexpr int ICON_SIZE = 16;

// A key and its modifiers in GDK's terms. show_item keeps a copy on the widget, because GTK
// removes an accelerator only when given the same key and modifiers it was added with.
struct KeyCombo {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// Turns a page's accelerator into a GDK one, or nullopt when there is none or the key has no
// keyval. Control with "F5" misses NAMED, is rebuilt as "F" + "5" and gives the F5 keyval with
// GDK_CONTROL_MASK.
std::optional<KeyCombo> key_combo(const std::optional<Accelerator>& a) {
  if (!a) return std::nullopt;
  static const std::map<std::string, const char*> NAMED = {{"enter", "Return"},   {"return", "Return"},
                                                           {"space", "space"},    {"tab", "Tab"},
                                                           {"escape", "Escape"},  {"backspace", "BackSpace"},
                                                           {"delete", "Delete"},  {"insert", "Insert"},
                                                           {"up", "Up"},          {"down", "Down"},
                                                           {"left", "Left"},      {"right", "Right"},
                                                           {"home", "Home"},      {"end", "End"},
                                                           {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
                                                           {"plus", "plus"},      {"minus", "minus"}};
  KeyCombo combo;
  if (a->key.size() == 1) {
    // Letters are taken in lower case and Shift stays in the modifiers: "A" with shift becomes the
    // keyval of a plus GDK_SHIFT_MASK.
    combo.key = gdk_unicode_to_keyval(guint32(g_ascii_tolower(a->key[0])));
  } else {
    // The lookup ignores case, so "PageUp" becomes "pageup" and then GDK's own "Page_Up". Names
    // outside the table are read as function keys, with the first letter replaced by a capital F:
    // "f12" becomes "F12".
    std::string lower = a->key;
    for (auto& ch : lower) ch = g_ascii_tolower(ch);
    auto named = NAMED.find(lower);
    std::string name = named != NAMED.end() ? named->second : "F" + a->key.substr(1);
    combo.key = gdk_keyval_from_name(name.c_str());
  }
  // gdk_keyval_from_name reports an unknown name as GDK_KEY_VoidSymbol, not as 0, so both are
  // tested.
  if (combo.key == 0 || combo.key == GDK_KEY_VoidSymbol) return std::nullopt;
  int mods = 0;
  if (a->control) mods |= GDK_CONTROL_MASK;
  if (a->alt) mods |= GDK_MOD1_MASK;
  if (a->shift) mods |= GDK_SHIFT_MASK;
  if (a->super) mods |= GDK_SUPER_MASK;
  combo.mods = GdkModifierType(mods);
  return combo;
}

// The image at most ICON_SIZE square, in pixels of its own.
GdkPixbuf* icon_pixbuf(const RgbaImage& image) {
  // Read in place, never copied whole: only the icon is kept.
  GdkPixbuf* full =
      gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                               int(image.height), int(image.width) * 4, nullptr, nullptr);
  if (full == nullptr) return nullptr;
  // The small case still copies, because full only borrows the pixels of image while the icon
  // outlives this call. A 12 by 10 image keeps its size; a 64 by 64 one is scaled to 16 by 16.
  GdkPixbuf* icon = image.width <= ICON_SIZE && image.height <= ICON_SIZE
                        ? gdk_pixbuf_copy(full)
                        : gdk_pixbuf_scale_simple(full, ICON_SIZE, ICON_SIZE, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return icon;
}

// Dark when the application asks for a dark theme or when the theme's name says so. The name is
// lowered first, so "Adwaita-dark" and "Adwaita-Dark" both count.
bool window_is_dark(GtkWidget* window) {
  GtkSettings* settings = gtk_widget_get_settings(window);
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
               nullptr);
  bool dark = prefer_dark != FALSE;
  // g_object_get hands over a fresh copy of the string, so it is freed here along with the lowered
  // one.
  if (theme != nullptr) {
    gchar* lower = g_ascii_strdown(theme, -1);
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    g_free(theme);
  }
  return dark;
}

}  // namespace

// The cache holds one reference to each pixbuf. An entry may hold null when the conversion failed,
// and g_object_unref does not accept null.
GtkPageHooks::~GtkPageHooks() {
  for (auto& [image, icon] : icons_)
    if (icon.pixbuf != nullptr) g_object_unref(icon.pixbuf);
}

// Returns the cached icon of an image, making it on first use. The pointer is borrowed: the cache
// keeps the reference, so a caller must not unref it and must take its own reference to keep it. A
// failed conversion is cached as null and not tried again while the image lives.
GdkPixbuf* GtkPageHooks::icon_of(const SharedImage& image) {
  if (!image) return nullptr;
  auto found = icons_.find(image.get());
  // The key is a bare address, which a new image can get after an old one is freed. The expired()
  // test keeps such an image from being given the icon of its predecessor.
  if (found != icons_.end() && !found->second.image.expired()) return found->second.pixbuf;
  // Icons of images that are gone go before a new one comes.
  for (auto it = icons_.begin(); it != icons_.end();) {
    if (it->second.image.expired()) {
      if (it->second.pixbuf != nullptr) g_object_unref(it->second.pixbuf);
      it = icons_.erase(it);
    } else {
      ++it;
    }
  }
  // The sweep has already released any dead entry at this address, so the assignment below
  // overwrites no pixbuf that still needs an unref.
  auto& slot = icons_[image.get()];
  slot = Icon{image, icon_pixbuf(*image)};
  return slot.pixbuf;
}

// Puts the view in a vertical box inside the window. The view is packed from the end and takes the
// spare room, so set_window_menu can later pack a bar at the start and have it land above the
// view.
void GtkPageHooks::attach_view(GtkWidget* window, WebKitWebView* view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
}

// Collects the window's state, or nullopt for an unknown label. Sizes and positions are in GTK's
// logical pixels; scale_factor gives the ratio to device pixels.
std::optional<WindowInfo> GtkPageHooks::window_info(const std::string& label) {
  auto parts = windows_.window_parts(label);
  if (!parts) return std::nullopt;
  GtkWindow* window = GTK_WINDOW(parts->window);
  GdkWindow* shown = gtk_widget_get_window(parts->window);
  WindowInfo info;
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  info.inner.size = {double(width), double(height)};
  // Stands as the answer while the window has no GdkWindow. Frame extents, position, monitor and
  // state flags exist only once it is realized, so until then the outer rectangle equals the inner
  // one and no state flag is set.
  info.outer = info.inner;
  GdkWindowState state = GdkWindowState(0);
  if (shown != nullptr) {
    int x = 0, y = 0;
    gdk_window_get_origin(shown, &x, &y);
    info.inner.position = {double(x), double(y)};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(shown, &frame);
    info.outer = {{double(frame.x), double(frame.y)}, {double(frame.width), double(frame.height)}};
    state = gdk_window_get_state(shown);
    GdkDisplay* display = gtk_widget_get_display(parts->window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, shown);
    // Monitors are identified by index, counted in the display's own order as monitors() does. If
    // none matches, info.monitor keeps its default.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      if (gdk_display_get_monitor(display, i) == monitor) info.monitor = std::size_t(i);
  }
  info.scale_factor = gtk_widget_get_scale_factor(parts->window);
  const char* title = gtk_window_get_title(window);
  info.title = title != nullptr ? title : "";
  info.dark = window_is_dark(parts->window);
  info.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  info.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  info.focused = gtk_window_is_active(window) != FALSE;
  info.decorated = gtk_window_get_decorated(window) != FALSE;
  info.resizable = gtk_window_get_resizable(window) != FALSE;
  // Both of these are derived, not read: maximizable follows resizable, and minimizable holds only
  // for windows with the normal type hint.
  info.maximizable = info.resizable;
  info.minimizable = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  info.closable = gtk_window_get_deletable(window) != FALSE;
  info.visible = gtk_widget_get_visible(parts->window) != FALSE;
  info.enabled = gtk_widget_get_sensitive(parts->window) != FALSE;
  info.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  return info;
}

std::optional<Rect> GtkPageHooks::webview_bounds(const std::string& label) {
  auto parts = windows_.window_parts(label);
  if (!parts) return std::nullopt;
  GtkWidget* view = GTK_WIDGET(parts->view);
  int x = 0, y = 0;
  // Maps the view's top left corner into the window's coordinates. A menu bar above the view
  // therefore moves y down by the bar's height, and the allocated height shrinks to match.
  gtk_widget_translate_coordinates(view, parts->window, 0, 0, &x, &y);
  return Rect{{double(x), double(y)},
              {double(gtk_widget_get_allocated_width(view)), double(gtk_widget_get_allocated_height(view))}};
}

// Lists the monitors of the default display, and nothing when there is no display. The work area
// is the part of the bounds that panels and docks leave free.
std::vector<MonitorInfo> GtkPageHooks::monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle bounds{}, work{};
    gdk_monitor_get_geometry(m, &bounds);
    gdk_monitor_get_workarea(m, &work);
    MonitorInfo info;
    const char* model = gdk_monitor_get_model(m);
    if (model != nullptr) info.name = model;
    info.bounds = {{double(bounds.x), double(bounds.y)}, {double(bounds.width), double(bounds.height)}};
    info.work_area = {{double(work.x), double(work.y)}, {double(work.width), double(work.height)}};
    info.scale_factor = gdk_monitor_get_scale_factor(m);
    // X servers without a chosen primary output: the first one is.
    info.primary = primary != nullptr ? m == primary : i == 0;
    out.push_back(std::move(info));
  }
  return out;
}

// Gives the pointer's place in desktop coordinates. Without a display, seat or pointer device the
// answer is nullopt, so that it cannot be mistaken for a pointer at 0, 0.
std::optional<Point> GtkPageHooks::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  return Point{x, y};
}

void GtkPageHooks::set_maximized(const std::string& label, bool maximized) {
  auto parts = windows_.window_parts(label);
  if (!parts) return;
  if (maximized)
    gtk_window_maximize(GTK_WINDOW(parts->window));
  else
    gtk_window_unmaximize(GTK_WINDOW(parts->window));
}

// Sends one delivery to the page's web process. When the window is gone or a text is not UTF-8,
// done runs at once, inside this call; otherwise it runs later from the main loop. A caller must
// be ready for both.
void GtkPageHooks::deliver(const std::string& label, const std::string& document, const Delivery& delivery,
                           std::function<void()> done) {
  auto parts = windows_.window_parts(label);
  // Texts travel as they are, never spliced into script; a message carries
  // only UTF-8.
  auto valid = [](std::string_view text) {
    // With a length given, g_utf8_validate also refuses embedded zero bytes. That matters below,
    // where g_strndup would stop at the first one and cut the text short.
    return g_utf8_validate(text.data(), gssize(text.size()), nullptr);
  };
  if (!parts || !valid(document) || !valid(delivery.name) || !valid(delivery.fields_json)) return done();
  auto text = [](std::string_view t) { return g_variant_new_take_string(g_strndup(t.data(), t.size())); };
  // The ids are copied into the variant, so delivery need not outlive this call. An empty list
  // still gives an array of the right type.
  GVariant* ids = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, delivery.ids.data(), delivery.ids.size(),
                                            sizeof(std::uint64_t));
  GVariant* params =
      g_variant_new("(@s@s@at@s)", text(document), text(delivery.name), ids, text(delivery.fields_json));
  // The page's process answers every delivery, fired or dropped; the answer
  // (or the error when it cannot come) runs `done`.
  webkit_web_view_send_message_to_page(
      parts->view, webkit_user_message_new(DELIVER_MESSAGE, params), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the function allocated for this call, so it is deleted after it has run,
        // whether a reply or an error came.
        std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (reply != nullptr) g_object_unref(reply);
        if (error != nullptr) g_error_free(error);
        (*finish)();
      },
      new std::function<void()>(std::move(done)));
}

// Brings one widget in line with its node; build_item uses it for the first state and
// update_menu_item for later ones. It covers sensitivity, text, accelerator, check mark and icon,
// but not the kind of item or its children, which need the menu built anew.
void GtkPageHooks::show_item(GtkWidget* item, const MenuNode& node) {
  // gtk_check_menu_item_set_active emits "activate" when the state changes. While this flag is set
  // on_item_activated ignores it, so the page hears of no click that nobody made.
  updating_ = true;
  gtk_widget_set_sensitive(item, node.enabled);
  if (auto* text = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), ITEM_TEXT_KEY))) {
    gtk_label_set_text(GTK_LABEL(text), node.text.c_str());
    auto combo = key_combo(node.accelerator);
    // The label shows the combination even when it is not bound below. Passing 0 clears a
    // combination shown before.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), combo ? combo->key : 0,
                              combo ? combo->mods : GdkModifierType(0));
    auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(item), ACCEL_GROUP_KEY));
    auto* old = static_cast<KeyCombo*>(g_object_get_data(G_OBJECT(item), ITEM_ACCEL_KEY));
    if (group != nullptr) {
      // The old combination goes first, or the item would answer to both after a change, say from
      // Ctrl+S to Ctrl+D. It must also be used before the g_object_set_data_full call below, which
      // deletes it.
      if (old != nullptr) gtk_widget_remove_accelerator(item, group, old->key, old->mods);
      const bool bound = combo && accelerator_is_bound(*node.accelerator);
      if (bound)
        gtk_widget_add_accelerator(item, "activate", group, combo->key, combo->mods, GTK_ACCEL_VISIBLE);
      g_object_set_data_full(G_OBJECT(item), ITEM_ACCEL_KEY, bound ? new KeyCombo(*combo) : nullptr,
                             [](gpointer p) { delete static_cast<KeyCombo*>(p); });
    }
  }
  if (GTK_IS_CHECK_MENU_ITEM(item)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
  if (auto* image = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), ITEM_IMAGE_KEY)))
    gtk_image_set_from_pixbuf(GTK_IMAGE(image), icon_of(node.icon));
  updating_ = false;
}

// Builds a submenu and, through build_item, everything below it. Popups pass a null accel, so
// their items show shortcuts without binding them.
GtkWidget* GtkPageHooks::build_menu(const std::vector<MenuNode>& items, const std::string& label,
                                    GtkAccelGroup* accel) {
  GtkWidget* menu = gtk_menu_new();
  if (accel != nullptr) gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  for (const auto& child : items)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(child, label, accel));
  return menu;
}

// Builds the widget for one node with a floating reference, which the menu shell takes on append.
// Separators return early: they carry no data and are not in item_widgets_, so updates do not
// reach them.
GtkWidget* GtkPageHooks::build_item(const MenuNode& node, const std::string& label, GtkAccelGroup* accel) {
  if (node.kind == MenuKind::Predefined && node.predefined == PredefinedItem::Separator)
    return gtk_separator_menu_item_new();
  GtkWidget* item = node.kind == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* text = gtk_accel_label_new("");
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
  if (node.kind == MenuKind::Icon) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = gtk_image_new();
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    g_object_set_data(G_OBJECT(item), ITEM_IMAGE_KEY, image);
  } else {
    gtk_container_add(GTK_CONTAINER(item), text);
  }
  g_object_set_data(G_OBJECT(item), ITEM_TEXT_KEY, text);
  g_object_set_data(G_OBJECT(item), ACCEL_GROUP_KEY, accel);
  g_object_set_data_full(G_OBJECT(item), ITEM_ID_KEY, new std::uint64_t(node.id),
                         [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
  g_object_set_data_full(G_OBJECT(item), ITEM_WINDOW_KEY, g_strdup(label.c_str()), g_free);
  // Must come after the data above is set, since show_item finds the label, image and accelerator
  // group through it and silently skips what is absent.
  show_item(item, node);
  if (node.kind == MenuKind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(node.children, label, accel));
  } else if (node.kind == MenuKind::Predefined) {
    const bool acts = node.predefined != PredefinedItem::About && node.predefined != PredefinedItem::Hide &&
                      node.predefined != PredefinedItem::HideOthers &&
                      node.predefined != PredefinedItem::ShowAll &&
                      node.predefined != PredefinedItem::Services;
    // What the application menu offers on macOS has no counterpart here.
    if (!acts) gtk_widget_set_sensitive(item, FALSE);
    // Stored one higher because missing data reads as 0. An enumerator of value 0 is kept as 1 and
    // read back as 1 - 1 = 0, distinct from an ordinary item.
    g_object_set_data(G_OBJECT(item), ITEM_PREDEFINED_KEY, GINT_TO_POINTER(int(node.predefined) + 1));
    g_signal_connect_after(item, "activate", G_CALLBACK(&GtkPageHooks::on_item_activated), this);
  } else {
    // Connected to run after the default handler, which flips a check item first. The state read
    // in on_item_activated is then the new one.
    g_signal_connect_after(item, "activate", G_CALLBACK(&GtkPageHooks::on_item_activated), this);
  }
  // The same node can be drawn by several widgets, in window menus and popups alike. The destroy
  // handler connected next takes the entry out again, so the map holds no pointer to a destroyed
  // item.
  item_widgets_.emplace(node.id, item);
  g_signal_connect(item, "destroy", G_CALLBACK(&GtkPageHooks::on_item_destroyed), this);
  gtk_widget_show_all(item);
  return item;
}

// Removes just this widget's entry. Other widgets with the same id stay, hence the comparison by
// pointer. The id is still readable here because object data lasts until the widget is finalized.
void GtkPageHooks::on_item_destroyed(GtkWidget* item, gpointer self) {
  auto* ops = static_cast<GtkPageHooks*>(self);
  auto id = *static_cast<std::uint64_t*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
  auto range = ops->item_widgets_.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == item) {
      ops->item_widgets_.erase(it);
      return;
    }
  }
}

// Routes a click: predefined items act on their own window here, others go to events_ with their
// id. Items that open a submenu are skipped, and checked is filled only for check items.
void GtkPageHooks::on_item_activated(GtkMenuItem* item, gpointer self) {
  auto* ops = static_cast<GtkPageHooks*>(self);
  if (ops->updating_ || gtk_menu_item_get_submenu(item) != nullptr) return;
  const char* window = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_WINDOW_KEY));
  if (auto predefined = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), ITEM_PREDEFINED_KEY));
      predefined != 0) {
    ops->run_predefined(PredefinedItem(predefined - 1), window != nullptr ? window : "");
    return;
  }
  auto id = *static_cast<std::uint64_t*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
  std::optional<bool> checked;
  if (GTK_IS_CHECK_MENU_ITEM(item))
    checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
  if (ops->events_ != nullptr) ops->events_->on_menu_item_activated(id, checked);
}

// Runs a built-in command on the labelled window, or does nothing if it is gone. Maximize and
// Fullscreen are toggles that decide by the current GdkWindow state; a window not yet realized
// counts as neither, so it is maximized or made fullscreen.
void GtkPageHooks::run_predefined(PredefinedItem what, const std::string& label) {
  auto parts = windows_.window_parts(label);
  if (!parts) return;
  GtkWindow* window = GTK_WINDOW(parts->window);
  auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(parts->view, command); };
  GdkWindow* shown = gtk_widget_get_window(parts->window);
  GdkWindowState state = shown != nullptr ? gdk_window_get_state(shown) : GdkWindowState(0);
  switch (what) {
    case PredefinedItem::Copy: return edit(WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedItem::Cut: return edit(WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedItem::Paste: return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedItem::SelectAll: return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedItem::Undo: return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedItem::Redo: return edit(WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedItem::Minimize: return gtk_window_iconify(window);
    case PredefinedItem::Maximize:
      return (state & GDK_WINDOW_STATE_MAXIMIZED) != 0 ? gtk_window_unmaximize(window)
                                                       : gtk_window_maximize(window);
    case PredefinedItem::Fullscreen:
      return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0 ? gtk_window_unfullscreen(window)
                                                        : gtk_window_fullscreen(window);
    case PredefinedItem::CloseWindow: return gtk_window_close(window);
    case PredefinedItem::Quit:
      // Every window closes as if the user closed it; the last one ends the
      // program.
      for (const auto& open : windows_.window_labels())
        if (auto other = windows_.window_parts(open)) gtk_window_close(GTK_WINDOW(other->window));
      return;
    default: return;
  }
}

// Fills a menu bar or popup whose sunk reference the caller holds. On false the shell has been
// destroyed and that reference dropped, so the caller must not touch it again.
bool GtkPageHooks::fill_menu(GtkWidget* shell, const std::vector<MenuNode>& items, const std::string& label,
                             GtkAccelGroup* accel) {
  // What was built goes with the shell when the model cannot be drawn whole;
  // the error reaches the page, never past the toolkit's callbacks.
  try {
    for (const auto& child : items)
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(child, label, accel));
    return true;
  } catch (const std::bad_alloc&) {
    // The throw may have come from inside show_item with the flag still set, and then later clicks
    // would be ignored.
    updating_ = false;
    gtk_widget_destroy(shell);
    g_object_unref(shell);
    return false;
  }
}

// Replaces the window's menu bar; a null menu only removes it. An unknown label, or a window
// without the box from attach_view, is not an error here, while popup_menu does report an unknown
// label.
Status GtkPageHooks::set_window_menu(const std::string& label, const MenuNode* menu) {
  auto parts = windows_.window_parts(label);
  if (!parts) return {};
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(parts->window));
  if (box == nullptr || !GTK_IS_BOX(box)) return {};
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(parts->window), MENU_BAR_KEY))) {
    // Cleared before the destroy, so the window keeps no pointer to a dead bar if no new one
    // follows.
    g_object_set_data(G_OBJECT(parts->window), MENU_BAR_KEY, nullptr);
    gtk_widget_destroy(old);
  }
  if (menu == nullptr) return {};
  // One group per window, reused by later menus. The window's data owns the creation reference,
  // and the group is released with the window.
  auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(parts->window), ACCEL_GROUP_KEY));
  if (accel == nullptr) {
    accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(parts->window), accel);
    g_object_set_data_full(G_OBJECT(parts->window), ACCEL_GROUP_KEY, accel, g_object_unref);
  }
  // Sinking the floating reference keeps the bar alive until the box holds it, and gives fill_menu
  // a reference it can drop on failure.
  GtkWidget* bar = g_object_ref_sink(gtk_menu_bar_new());
  if (!fill_menu(bar, menu->children, label, accel)) return fail("not enough memory to draw the menu bar");
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  g_object_unref(bar);
  gtk_widget_show_all(bar);
  g_object_set_data(G_OBJECT(parts->window), MENU_BAR_KEY, bar);
  return {};
}

// Opens a context menu at a point in the web view's coordinates and returns while it is still
// open. Choices arrive later through on_item_activated.
Status GtkPageHooks::popup_menu(const std::string& label, const MenuNode& menu, Point at) {
  auto parts = windows_.window_parts(label);
  if (!parts) return fail("no window labelled " + label);
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(parts->view));
  if (target == nullptr) return fail("the window " + label + " is not shown");
  GtkWidget* popup = g_object_ref_sink(gtk_menu_new());
  if (!fill_menu(popup, menu.children, label, nullptr)) return fail("not enough memory to draw the menu");
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(parts->view), nullptr);
  // The activated item runs after the menu closes, so the menu goes only
  // once the main loop is idle again; the idle call holds the last reference.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer m) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           g_object_unref(m);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell));
                   }),
                   nullptr);
  // A menu whose window goes goes with it, never left grabbing the pointer
  // over a window that no longer exists.
  g_signal_connect_object(parts->window, "destroy", G_CALLBACK(gtk_widget_destroy), popup, G_CONNECT_SWAPPED);
  // Fractions are cut off, so 10.7 becomes 10. Matching north-west corners put the menu's top left
  // corner on the point.
  GdkRectangle rect{int(at.x), int(at.y), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), target, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  // The toplevel the menu lives in holds it from here on.
  g_object_unref(popup);
  return {};
}

// Shows a changed node in each widget that draws it; an id with no widgets does nothing.
void GtkPageHooks::update_menu_item(const MenuNode& item) {
  try {
    auto [from, to] = item_widgets_.equal_range(item.id);
    // The widgets are gathered first, so the map is not being walked while show_item calls into
    // GTK.
    std::vector<GtkWidget*> widgets;
    for (auto it = from; it != to; ++it) widgets.push_back(it->second);
    for (auto* w : widgets) show_item(w, item);
  } catch (const std::bad_alloc&) {
    // The widgets keep what they showed.
    updating_ = false;
  }
}

// Opens the inspector, or closes it when toggle is set and it already has a view. The view is null
// while the inspector is closed, which is how the two cases are told apart.
Status inspect(WebKitWebView* view, bool enabled, bool toggle) {
  if (!enabled) return fail("the web inspector is not enabled");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (toggle && webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

Status GtkPageHooks::toggle_inspector(const std::string& label) {
  auto parts = windows_.window_parts(label);
  if (!parts) return fail("no web view labelled " + label);
  return inspect(parts->view, settings_ != nullptr && settings_->inspector, true);
}

// The window to place a dialog over. An unknown label gives null, which GTK takes as no parent, so
// the dialog still appears.
GtkWindow* GtkPageHooks::parent_of(const std::string& label) {
  auto parts = windows_.window_parts(label);
  return parts ? GTK_WINDOW(parts->window) : nullptr;
}

// Asks for a file or folder without blocking. done gets the path on acceptance, and nullopt on
// cancel or when the choice has no local path.
void GtkPageHooks::choose_file(const std::string& label, const FileDialogRequest& request,
                               std::function<void(std::optional<std::string>)> done) {
  auto* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), parent_of(label),
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
  // The dialog owns the callback, which is deleted when the dialog is finalized.
  g_object_set_data_full(G_OBJECT(chooser), "velmorrane-done", pending, [](gpointer p) {
    delete static_cast<std::function<void(std::optional<std::string>)>*>(p);
  });
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer) {
                     auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(
                         g_object_get_data(G_OBJECT(dialog), "velmorrane-done"));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       if (chosen != nullptr) path = chosen;
                       g_free(chosen);
                     }
                     (*finish)(path);
                     // Drops the reference from creation, which nothing else releases. It comes
                     // after the call above because it can free the callback too.
                     g_object_unref(dialog);
                   }),
                   nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Shows a message box without blocking. done gets true for Yes or OK and false for any other
// response, such as No, Cancel or closing the box.
void GtkPageHooks::show_message(const std::string& label, const MessageDialogRequest& request,
                                std::function<void(bool)> done) {
  GtkMessageType type = request.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                        : request.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                             : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = request.buttons == MessageButtons::YesNo      ? GTK_BUTTONS_YES_NO
                           : request.buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                         : GTK_BUTTONS_OK;
  // The text goes in through "%s" and with markup off: never a format
  // string, never markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_of(label), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons,
      "%s", request.message.c_str());
  g_object_set(dialog, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  auto* pending = new std::function<void(bool)>(std::move(done));
  g_object_set_data_full(G_OBJECT(dialog), "velmorrane-done", pending,
                         [](gpointer p) { delete static_cast<std::function<void(bool)>*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
                     auto* finish = static_cast<std::function<void(bool)>*>(
                         g_object_get_data(G_OBJECT(d), "velmorrane-done"));
                     (*finish)(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                     // Destroying the dialog releases the stored callback, so this has to follow
                     // the call to finish.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  gtk_widget_show(dialog);
}

}  // namespace velmorrane::shell
