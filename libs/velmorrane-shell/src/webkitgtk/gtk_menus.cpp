/*
 * Draws menu trees as GTK widgets and sends what the user picks in them back out. A window is
 * registered once with an empty slot above its web view; setting a menu then draws or updates one
 * shared bar per menu id and puts it in the slot of one window. Drawing goes through reconcile,
 * which matches existing widgets to nodes by id and calls build_item for the rest, and the two
 * recurse into submenus together. Activated items come back through a signal and are either run
 * here as predefined actions or reported to events_. Widgets, places and bars refer to each other
 * by raw pointer, so the destroy handlers must take entries out of the maps before the widgets are
 * gone.
 */
#include "gtk_headers.hpp"

#include <algorithm>
#include <new>

#include "gtk_menus.hpp"

namespace velmorrane::shell {
namespace {

// Names of the data hung on the item widgets themselves. A separator carries just the id; the
// text, image and group entries are borrowed pointers, while the id and the bound shortcut are
// heap copies freed with the widget.
constexpr const char* ACCEL_GROUP_KEY = "velmorrane-accel-group";
constexpr const char* ITEM_ID_KEY = "velmorrane-item-id";
constexpr const char* ITEM_TEXT_KEY = "velmorrane-item-text";
constexpr const char* ITEM_IMAGE_KEY = "velmorrane-item-image";
constexpr const char* ITEM_PREDEFINED_KEY = "velmorrane-item-predefined";
constexpr const char* ITEM_ACCEL_KEY = "velmorrane-item-accel";

constexpr int ICON_SIZE = 16;

// A shortcut in GDK's terms. A heap copy of it also records what is bound to an item, because
// removing an accelerator needs the same key and modifiers it was added with.
struct KeyCombo {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// Turns an accelerator into a GDK key and modifier mask, or nothing when there is none or GDK does
// not know the key. A single character is taken as itself in lower case, a longer name goes
// through the table, and what the table lacks is read as a function key.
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
    // Shift stays a separate modifier, so "A" and "a" both give the key of "a".
    combo.key = gdk_unicode_to_keyval(guint32(g_ascii_tolower(a->key[0])));
  } else {
    std::string lower = a->key;
    for (auto& ch : lower) ch = g_ascii_tolower(ch);
    auto named = NAMED.find(lower);
    // A name outside the table keeps what follows its first character: "f5" becomes "F" + "5",
    // which GDK knows as F5.
    std::string name = named != NAMED.end() ? named->second : "F" + a->key.substr(1);
    combo.key = gdk_keyval_from_name(name.c_str());
  }
  // gdk_keyval_from_name answers GDK_KEY_VoidSymbol for a name it does not know; such an item is
  // drawn without a shortcut.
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
  // The wrapper points into the image's own pixels, so even an image that is small enough is
  // copied: the icon outlives this call and must not depend on them. A 64 by 64 image is scaled to
  // 16 by 16, one of 12 by 12 keeps its size.
  GdkPixbuf* icon = image.width <= ICON_SIZE && image.height <= ICON_SIZE
                        ? gdk_pixbuf_copy(full)
                        : gdk_pixbuf_scale_simple(full, ICON_SIZE, ICON_SIZE, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return icon;
}

// The id set_id stored on the widget, or 0 for a widget that has none.
std::uint64_t id_of(GtkWidget* item) {
  auto* id = static_cast<const std::uint64_t*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
  return id != nullptr ? *id : 0;
}

void set_id(GtkWidget* item, std::uint64_t id) {
  // The id is a heap copy because a 64-bit number need not fit the pointer GLib stores; GLib
  // deletes it with the widget or when another id replaces it.
  g_object_set_data_full(G_OBJECT(item), ITEM_ID_KEY, new std::uint64_t(id),
                         [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
}

int bar_height(GtkWidget* bar) {
  int natural = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &natural);
  return natural;
}

// Destroys a widget the caller holds a reference to, and drops it.
void release(GtkWidget* widget) {
  // Destroying takes the widget out of its container and runs the destroy handlers; the caller's
  // reference keeps the memory valid until that is done.
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}

}  // namespace

// The window handlers are disconnected first, so no window calls into an object that is gone. Bars
// go while item_widgets_ still exists, because destroying their items runs on_item_destroyed,
// which edits that map.
GtkMenus::~GtkMenus() {
  for (auto& [window, place] : places_) {
    g_signal_handlers_disconnect_by_data(window, this);
    close_popup(place);
  }
  while (!bars_.empty()) drop_bar(bars_.begin()->first);
  for (auto& [image, icon] : icons_)
    if (icon.pixbuf != nullptr) g_object_unref(icon.pixbuf);
}

// Gives the cached icon of an image, scaling it on first use. The pixbuf stays owned by icons_,
// and the result is null without an image or when no icon could be made.
GdkPixbuf* GtkMenus::icon_of(const SharedImage& image) {
  if (!image) return nullptr;
  auto found = icons_.find(image.get());
  // The address alone does not prove a hit: a new image may sit where a freed one was, and then
  // the weak pointer of the old entry has expired.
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
  auto& slot = icons_[image.get()];
  // The entry holds the image weakly, so caching an icon does not keep the full picture in memory.
  // A null pixbuf is cached too and not tried again while the image lives.
  slot = Icon{image, icon_pixbuf(*image)};
  return slot.pixbuf;
}

// Must run before a menu can be shown in the window, since set_window_menu and popup_menu look the
// window up in places_. The slot takes no more height than it asks for, and the view gets the
// rest.
void GtkMenus::attach_view(const std::string& label, GtkWidget* window, WebKitWebView* view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), slot, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  places_[window] = Place{.label = label, .view = view, .slot = slot, .menu = 0, .popup = nullptr};
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&GtkMenus::on_window_active), this);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkMenus::on_window_destroyed), this);
}

// Copies a node's state onto its widget, both for new items and for changed ones. Setting a check
// item emits "activate" just as a click does; updating_ makes on_item_activated ignore it.
void GtkMenus::show_item(GtkWidget* item, const MenuNode& node) {
  updating_ = true;
  gtk_widget_set_sensitive(item, node.enabled);
  // Separators have no label stored, so text and shortcut are skipped for them.
  if (auto* text = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), ITEM_TEXT_KEY))) {
    gtk_label_set_text(GTK_LABEL(text), node.text.c_str());
    auto combo = key_combo(node.accelerator);
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), combo ? combo->key : 0,
                              combo ? combo->mods : GdkModifierType(0));
    auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(item), ACCEL_GROUP_KEY));
    auto* old = static_cast<KeyCombo*>(g_object_get_data(G_OBJECT(item), ITEM_ACCEL_KEY));
    if (group != nullptr) {
      // The old binding goes before the new one is added, otherwise a changed shortcut would leave
      // both keys working. It must also happen before the record `old` points to is replaced
      // below, which deletes it.
      if (old != nullptr) gtk_widget_remove_accelerator(item, group, old->key, old->mods);
      // Shown beside its item always; bound only when no field needs its
      // key. The window's accelerators come before the web view, which never
      // sees a bound key.
      const bool bound = combo && accelerator_is_bound(*node.accelerator);
      if (bound)
        gtk_widget_add_accelerator(item, "activate", group, combo->key, combo->mods, GTK_ACCEL_VISIBLE);
      // Remembers what was bound, not what is displayed; a null value clears the record, so the
      // next update has nothing to remove.
      g_object_set_data_full(G_OBJECT(item), ITEM_ACCEL_KEY, bound ? new KeyCombo(*combo) : nullptr,
                             [](gpointer p) { delete static_cast<KeyCombo*>(p); });
    }
  }
  if (GTK_IS_CHECK_MENU_ITEM(item)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
  if (auto* image = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), ITEM_IMAGE_KEY)))
    gtk_image_set_from_pixbuf(GTK_IMAGE(image), icon_of(node.icon));
  updating_ = false;
}

// Makes the widget for one node, with its submenu if it has one. The result is floating, so the
// caller must insert it into a shell, which then owns it. `accel` is null for pop-up menus, whose
// items display shortcuts without binding them.
GtkWidget* GtkMenus::build_item(const MenuNode& node, GtkAccelGroup* accel) {
  if (node.kind == MenuKind::Predefined && node.predefined == PredefinedItem::Separator) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    // The id lets reconcile keep the separator, but it gets no entry in item_widgets_, so
    // update_menu_item does not reach it.
    set_id(separator, node.id);
    gtk_widget_show(separator);
    return separator;
  }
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
  // No free function is given: the item owns its label, and the group belongs to the bar.
  g_object_set_data(G_OBJECT(item), ITEM_TEXT_KEY, text);
  g_object_set_data(G_OBJECT(item), ACCEL_GROUP_KEY, accel);
  set_id(item, node.id);
  // Takes a real reference for the time of building, so that a failure below can release the
  // half-built item along with the children already in it.
  g_object_ref_sink(item);
  try {
    show_item(item, node);
    if (node.kind == MenuKind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      if (accel != nullptr) gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      // The submenu is still empty, so this builds a widget for each child.
      reconcile(submenu, node.children, accel);
    } else if (node.kind == MenuKind::Predefined) {
      const bool acts = node.predefined != PredefinedItem::About && node.predefined != PredefinedItem::Hide &&
                        node.predefined != PredefinedItem::HideOthers &&
                        node.predefined != PredefinedItem::ShowAll &&
                        node.predefined != PredefinedItem::Services;
      // What the application menu offers on macOS has no counterpart here.
      if (!acts) gtk_widget_set_sensitive(item, FALSE);
      // Stored one higher because GLib cannot tell a stored 0 from no data: the first enumerator
      // is kept as 1, and on_item_activated subtracts the 1 again.
      g_object_set_data(G_OBJECT(item), ITEM_PREDEFINED_KEY, GINT_TO_POINTER(int(node.predefined) + 1));
    }
    // Connected after show_item, and to run after the item's own handler, so that a check item has
    // already flipped when on_item_activated reads its state.
    if (node.kind != MenuKind::Submenu)
      g_signal_connect_after(item, "activate", G_CALLBACK(&GtkMenus::on_item_activated), this);
    item_widgets_.emplace(node.id, item);
  } catch (const std::bad_alloc&) {
    release(item);
    throw;
  }
  // Connected once the entry in item_widgets_ exists, since removing that entry is all the handler
  // does.
  g_signal_connect(item, "destroy", G_CALLBACK(&GtkMenus::on_item_destroyed), this);
  gtk_widget_show_all(item);
  // Floating again: the shell it goes into takes it.
  g_object_force_floating(G_OBJECT(item));
  return item;
}

// The widgets of items that stay are matched by the item's id, in order;
// what no item keeps goes first, so that the kept ones stand in their old
// order and only those an edit moved are moved.
void GtkMenus::reconcile(GtkWidget* shell, const std::vector<MenuNode>& items, GtkAccelGroup* accel) {
  std::vector<GtkWidget*> shown;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c != nullptr; c = c->next) shown.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  std::multimap<std::uint64_t, std::size_t> unmatched;
  // A multimap, because an id may occur more than once. Equal ids keep their order: if ids 4, 7, 7
  // are shown, the first node with id 7 takes position 1 and the second takes position 2.
  for (std::size_t i = 0; i < shown.size(); ++i) unmatched.emplace(id_of(shown[i]), i);
  std::vector<GtkWidget*> kept(items.size(), nullptr);
  std::vector<bool> used(shown.size(), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto match = unmatched.lower_bound(items[i].id);
    if (match == unmatched.end() || match->first != items[i].id) continue;
    kept[i] = shown[match->second];
    used[match->second] = true;
    unmatched.erase(match);
  }
  // Mirrors the shell's children from here on. Before step i below, its first i entries are
  // already the widgets of items 0 to i - 1.
  std::vector<GtkWidget*> order;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (used[i])
      order.push_back(shown[i]);
    else
      gtk_widget_destroy(shown[i]);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    GtkWidget* item = kept[i];
    if (item == nullptr) {
      item = build_item(items[i], accel);
      gtk_menu_shell_insert(GTK_MENU_SHELL(shell), item, int(i));
      order.insert(order.begin() + std::ptrdiff_t(i), item);
      continue;
    }
    // With widgets 1, 2, 3 shown and items 1, 3, 2 wanted, step 1 finds 2 where 3 belongs and
    // moves 3 there; step 2 then finds 2 in place, so one move is enough.
    if (order[i] != item) {
      // The shell may hold the last reference, and removing the item would then destroy it before
      // it is inserted again.
      g_object_ref(item);
      gtk_container_remove(GTK_CONTAINER(shell), item);
      gtk_menu_shell_insert(GTK_MENU_SHELL(shell), item, int(i));
      g_object_unref(item);
      // The search can start at i because the places before it are settled; it finds the item,
      // since a kept widget stays in `order`.
      order.erase(std::find(order.begin() + std::ptrdiff_t(i), order.end(), item));
      order.insert(order.begin() + std::ptrdiff_t(i), item);
    }
    if (items[i].kind == MenuKind::Submenu)
      if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
        reconcile(submenu, items[i].children, accel);
  }
}

// On false the shell may be half drawn, and both callers then throw it away instead of showing it.
bool GtkMenus::draw(GtkWidget* shell, const std::vector<MenuNode>& items, GtkAccelGroup* accel) {
  // Drawing runs inside the toolkit's callbacks: running out of memory is
  // an answer to the page, never an exception past them.
  try {
    reconcile(shell, items, accel);
    return true;
  } catch (const std::bad_alloc&) {
    // An exception out of show_item skips the line that clears the flag; left set, it would make
    // on_item_activated ignore the user's clicks from then on.
    updating_ = false;
    return false;
  }
}

void GtkMenus::on_item_destroyed(GtkWidget* item, gpointer self) {
  auto* menus = static_cast<GtkMenus*>(self);
  // The same item can have widgets in a bar and in a pop-up menu, so the entry is picked by widget
  // and not by id alone. The id is still readable, as object data outlasts the destroy signal.
  auto range = menus->item_widgets_.equal_range(id_of(item));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == item) {
      menus->item_widgets_.erase(it);
      return;
    }
  }
}

GtkMenus::Place* GtkMenus::place_of_item(GtkWidget* item) {
  // Up through the menus to the bar or the view they hang from, then to its
  // window.
  GtkWidget* widget = item;
  // A menu's parent is a toplevel of its own, so the climb jumps from a menu to what it is
  // attached to: the item that opens a submenu, or the web view of a pop-up. From an item in a
  // bar's submenu it goes to the bar's item, the bar, the slot, the box and the window.
  while (widget != nullptr) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent == nullptr) break;
    widget = GTK_IS_MENU(parent) ? gtk_menu_get_attach_widget(GTK_MENU(parent)) : parent;
  }
  auto found = widget != nullptr ? places_.find(widget) : places_.end();
  return found != places_.end() ? &found->second : nullptr;
}

// Receives clicks and shortcuts alike. Predefined items are carried out here, in the window they
// hang from; the rest are reported with their id, and check items with their new state.
void GtkMenus::on_item_activated(GtkMenuItem* item, gpointer self) {
  auto* menus = static_cast<GtkMenus*>(self);
  if (menus->updating_ || gtk_menu_item_get_submenu(item) != nullptr) return;
  if (auto predefined = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), ITEM_PREDEFINED_KEY));
      predefined != 0) {
    if (Place* place = menus->place_of_item(GTK_WIDGET(item)))
      menus->run_predefined(PredefinedItem(predefined - 1), *place);
    return;
  }
  // Stays empty for items that cannot be checked, which differs from false, an item just
  // unchecked.
  std::optional<bool> checked;
  if (GTK_IS_CHECK_MENU_ITEM(item))
    checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
  if (menus->events_ != nullptr) menus->events_->on_menu_item_activated(id_of(GTK_WIDGET(item)), checked);
}

void GtkMenus::run_predefined(PredefinedItem what, const Place& place) {
  auto parts = windows_.window_parts(place.label);
  if (!parts) return;
  GtkWindow* window = GTK_WINDOW(parts->window);
  auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(parts->view, command); };
  GdkWindow* shown = gtk_widget_get_window(parts->window);
  // A window that is not realized has no GDK window and counts as neither maximized nor
  // fullscreen, so the toggles below turn the state on.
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
    // The kinds build_item leaves greyed out end here, as does a separator.
    default: return;
  }
}

// Also reserves the bar's height in the slot it leaves, so the web view there does not jump. Does
// nothing if the window already has the bar or is not in places_.
void GtkMenus::hold_bar(Bar& bar, GtkWidget* window) {
  if (bar.holder == window) return;
  auto to = places_.find(window);
  if (to == places_.end()) return;
  if (bar.holder != nullptr) {
    // A menu the user has open from the bar closes before the bar moves;
    // the window it leaves keeps its height free.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar.bar));
    const int height = bar_height(bar.bar);
    // The holder must still be in places_, or at() throws; on_window_destroyed keeps to this by
    // passing the bar on before it erases the window.
    GtkWidget* from = places_.at(bar.holder).slot;
    gtk_container_remove(GTK_CONTAINER(from), bar.bar);
    gtk_widget_set_size_request(from, -1, height);
  }
  bar.holder = window;
  gtk_box_pack_start(GTK_BOX(to->second.slot), bar.bar, FALSE, FALSE, 0);
  // Lifts the height reserved while the bar was elsewhere, so the slot follows the bar's own size
  // again.
  gtk_widget_set_size_request(to->second.slot, -1, -1);
  gtk_widget_show(bar.bar);
}

// Called after each successful redraw, because new items can change the bar's height.
void GtkMenus::keep_places(std::uint64_t menu, const Bar& bar) {
  const int height = bar_height(bar.bar);
  for (auto& [window, place] : places_)
    if (place.menu == menu && window != bar.holder) gtk_widget_set_size_request(place.slot, -1, height);
}

void GtkMenus::drop_bar(std::uint64_t menu) {
  auto found = bars_.find(menu);
  if (found == bars_.end()) return;
  // Copied out because erasing the entry ends it, while its widget and group are still needed
  // below.
  Bar bar = found->second;
  bars_.erase(found);
  for (auto& [window, place] : places_) {
    if (place.menu != menu) continue;
    place.menu = 0;
    gtk_window_remove_accel_group(GTK_WINDOW(window), bar.accel);
    gtk_widget_set_size_request(place.slot, -1, -1);
  }
  release(bar.bar);
  g_object_unref(bar.accel);
}

// Clears place.menu before anything else, so that the search for another window cannot choose this
// one again.
void GtkMenus::leave_bar(GtkWidget* window, Place& place) {
  const auto menu = place.menu;
  place.menu = 0;
  gtk_widget_set_size_request(place.slot, -1, -1);
  auto found = bars_.find(menu);
  if (found == bars_.end()) return;
  Bar& bar = found->second;
  gtk_window_remove_accel_group(GTK_WINDOW(window), bar.accel);
  if (bar.holder != window) return;
  // The bar goes on to another window that shows it, the active one first.
  GtkWidget* next = nullptr;
  // The first window found is taken provisionally and an active one replaces it; a later inactive
  // window does not.
  for (auto& [other, shows] : places_)
    if (shows.menu == menu && (next == nullptr || gtk_window_is_active(GTK_WINDOW(other)))) next = other;
  if (next == nullptr) return drop_bar(menu);
  gtk_container_remove(GTK_CONTAINER(place.slot), bar.bar);
  // With no holder set, hold_bar skips its step for the window left behind, which would reserve
  // height again in a slot that no longer shows this menu.
  bar.holder = nullptr;
  hold_bar(bar, next);
}

// A null menu takes the window's bar away. A label without a window is not an error and changes
// nothing.
Status GtkMenus::set_window_menu(const std::string& label, const MenuNode* menu) {
  auto parts = windows_.window_parts(label);
  if (!parts) return {};
  auto found = places_.find(parts->window);
  if (found == places_.end()) return {};
  GtkWidget* window = found->first;
  Place& place = found->second;
  // The old bar is left before the new one is drawn, so if drawing fails the window ends up with
  // no bar.
  if (place.menu != 0 && (menu == nullptr || menu->id != place.menu)) leave_bar(window, place);
  if (menu == nullptr) return {};
  auto drawn = bars_.find(menu->id);
  if (drawn == bars_.end()) {
    // The bar is created floating; owning a reference lets it survive being taken out of one slot
    // and put into another.
    Bar made{.bar = GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())),
             .accel = gtk_accel_group_new(),
             .holder = nullptr};
    try {
      drawn = bars_.emplace(menu->id, made).first;
    } catch (const std::bad_alloc&) {
      release(made.bar);
      g_object_unref(made.accel);
      return fail("not enough memory to draw the menu bar");
    }
  }
  Bar& bar = drawn->second;
  if (!draw(bar.bar, menu->children, bar.accel)) {
    // The bar is shared, so a failed redraw takes it from every window that shows this menu.
    drop_bar(menu->id);
    return fail("not enough memory to draw the menu bar");
  }
  if (place.menu != menu->id) {
    place.menu = menu->id;
    // Each window showing the menu gets the same group, so shortcuts work even where the bar
    // itself is not.
    gtk_window_add_accel_group(GTK_WINDOW(window), bar.accel);
  }
  // A new bar has no holder and goes to this window; one already held moves here only if the user
  // is working in this window.
  if (bar.holder == nullptr || gtk_window_is_active(GTK_WINDOW(window))) hold_bar(bar, window);
  keep_places(menu->id, bar);
  return {};
}

void GtkMenus::on_window_active(GtkWidget* window, GParamSpec*, gpointer self) {
  auto* menus = static_cast<GtkMenus*>(self);
  // The signal also comes when a window loses focus; the bar then stays until another window
  // becomes active.
  if (!gtk_window_is_active(GTK_WINDOW(window))) return;
  auto place = menus->places_.find(window);
  if (place == menus->places_.end() || place->second.menu == 0) return;
  if (auto bar = menus->bars_.find(place->second.menu); bar != menus->bars_.end())
    menus->hold_bar(bar->second, window);
}

// Runs before the window's widgets go: its bar moves on to another window
// that shows it.
void GtkMenus::on_window_destroyed(GtkWidget* window, gpointer self) {
  auto* menus = static_cast<GtkMenus*>(self);
  auto found = menus->places_.find(window);
  if (found == menus->places_.end()) return;
  menus->close_popup(found->second);
  if (found->second.menu != 0) menus->leave_bar(window, found->second);
  // Erased last, because leave_bar still works on this entry.
  menus->places_.erase(found);
}

void GtkMenus::close_popup(Place& place) {
  GtkWidget* popup = place.popup;
  if (popup == nullptr) return;
  // Cleared before the menu closes, so that on_popup_deactivated finds no place for it and cannot
  // release it a second time.
  place.popup = nullptr;
  gtk_menu_popdown(GTK_MENU(popup));
  release(popup);
}

void GtkMenus::on_popup_deactivated(GtkMenuShell* popup, gpointer self) {
  auto* menus = static_cast<GtkMenus*>(self);
  for (auto& [window, place] : menus->places_) {
    if (place.popup != GTK_WIDGET(popup)) continue;
    // The window is free for another pop-up at once; the closed one now belongs to the idle call
    // alone.
    place.popup = nullptr;
    // The activated item runs after the menu closes, so the menu goes only
    // once the main loop is idle again; the idle call takes the reference.
    g_idle_add(
        [](gpointer menu) -> gboolean {
          release(GTK_WIDGET(menu));
          return G_SOURCE_REMOVE;
        },
        popup);
    return;
  }
}

// Shows the menu at `at`, measured from the view's top left corner. It returns while the menu is
// still open; the choice arrives later through on_item_activated.
Status GtkMenus::popup_menu(const std::string& label, const MenuNode& menu, Point at) {
  auto parts = windows_.window_parts(label);
  if (!parts) return fail("no window labelled " + label);
  auto found = places_.find(parts->window);
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(parts->view));
  if (found == places_.end() || target == nullptr) return fail("the window " + label + " is not shown");
  Place& place = found->second;
  // One pop-up menu per window: the one shown goes.
  close_popup(place);
  GtkWidget* popup = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  if (!draw(popup, menu.children, nullptr)) {
    release(popup);
    return fail("not enough memory to draw the menu");
  }
  // This link is what place_of_item follows from a pop-up item to its window.
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(parts->view), nullptr);
  place.popup = popup;
  g_signal_connect(popup, "deactivate", G_CALLBACK(&GtkMenus::on_popup_deactivated), this);
  // A page's call is no event of the user's: the pointer works the menu.
  GdkEvent* trigger = gtk_get_current_event();
  if (trigger == nullptr) {
    trigger = gdk_event_new(GDK_NOTHING);
    gdk_event_set_device(trigger,
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target))));
  }
  GdkRectangle rect{int(at.x), int(at.y), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), target, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  // Both branches leave an event owned here: gtk_get_current_event returns a copy.
  gdk_event_free(trigger);
  // Without the pointer and keyboard (another program holds them) the menu
  // is never shown, and would never close.
  if (!gtk_widget_get_visible(popup)) {
    close_popup(place);
    return fail("the menu could not be shown: another program holds the pointer or the keyboard");
  }
  return {};
}

// Refreshes each widget that shows the item, in bars and open pop-ups alike; an id that is not
// drawn anywhere changes nothing.
void GtkMenus::update_menu_item(const MenuNode& item) {
  try {
    auto [from, to] = item_widgets_.equal_range(item.id);
    // Collected first, so that the map is not being walked while show_item sets off toolkit
    // signals.
    std::vector<GtkWidget*> widgets;
    for (auto it = from; it != to; ++it) widgets.push_back(it->second);
    for (auto* w : widgets) show_item(w, item);
  } catch (const std::bad_alloc&) {
    // The widgets keep what they showed.
    updating_ = false;
  }
}

}  // namespace velmorrane::shell
