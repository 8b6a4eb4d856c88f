/*
 * Answers what pages ask about windows, monitors and the pointer, and carries out their requests
 * for dialogs, the inspector and message delivery. Requests that name a window look it up by label
 * through windows_, and a label without a window gives an empty result, an error or a parentless
 * dialog, depending on the call. Dialogs, deliveries and idle tasks finish later on the main loop.
 * Their callbacks are therefore moved to the heap and owned by the dialog, the idle source or the
 * reply handler, which frees them after the call.
 */
#include "gtk_headers.hpp"

#include <memory>

#include "bridge_protocol.hpp"
#include "gtk_page_hooks.hpp"

namespace velmorrane::shell {
namespace {

// Dark if the application prefers a dark theme or the theme's name says so: "Adwaita-dark" counts
// by its suffix whatever its case, "Adwaita" does not.
bool window_is_dark(GtkWidget* window) {
  GtkSettings* settings = gtk_widget_get_settings(window);
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
               nullptr);
  bool dark = prefer_dark != FALSE;
  if (theme != nullptr) {
    gchar* lower = g_ascii_strdown(theme, -1);
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    // g_object_get hands out a copy of the string, so it is freed here.
    g_free(theme);
  }
  return dark;
}

}  // namespace

// Gathers a snapshot of the window's state. Size, title and the flags GTK keeps are there at any
// time; position, frame, monitor and window state need a GDK window, which exists once the window
// is realized.
std::optional<WindowInfo> GtkPageHooks::window_info(const std::string& label) {
  auto parts = windows_.window_parts(label);
  if (!parts) return std::nullopt;
  GtkWindow* window = GTK_WINDOW(parts->window);
  GdkWindow* shown = gtk_widget_get_window(parts->window);
  WindowInfo info;
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  info.inner.size = {double(width), double(height)};
  // Stands in until the frame is known: without a GDK window, outer and inner are the same and
  // both positions keep their defaults.
  info.outer = info.inner;
  GdkWindowState state = GdkWindowState(0);
  if (shown != nullptr) {
    int x = 0, y = 0;
    gdk_window_get_origin(shown, &x, &y);
    info.inner.position = {double(x), double(y)};
    GdkRectangle frame{};
    // The frame includes the window manager's decorations, so outer can begin above and to the
    // left of inner.
    gdk_window_get_frame_extents(shown, &frame);
    info.outer = {{double(frame.x), double(frame.y)}, {double(frame.width), double(frame.height)}};
    state = gdk_window_get_state(shown);
    GdkDisplay* display = gtk_widget_get_display(parts->window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, shown);
    // GDK gives the monitor as a pointer, and the loop turns it into its index, in the same
    // numbering as the list monitors() returns. If none matches, info.monitor keeps its default.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      if (gdk_display_get_monitor(display, i) == monitor) info.monitor = std::size_t(i);
  }
  info.scale_factor = gtk_widget_get_scale_factor(parts->window);
  const char* title = gtk_window_get_title(window);
  // GTK returns null for a window that was given no title, and a std::string must not be built
  // from null.
  info.title = title != nullptr ? title : "";
  info.dark = window_is_dark(parts->window);
  info.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  info.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  info.focused = gtk_window_is_active(window) != FALSE;
  info.decorated = gtk_window_get_decorated(window) != FALSE;
  info.resizable = gtk_window_get_resizable(window) != FALSE;
  // GTK has no separate setting for this, so it follows resizable.
  info.maximizable = info.resizable;
  info.minimizable = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  info.closable = gtk_window_get_deletable(window) != FALSE;
  info.visible = gtk_widget_get_visible(parts->window) != FALSE;
  info.enabled = gtk_widget_get_sensitive(parts->window) != FALSE;
  info.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  return info;
}

// The view's rectangle relative to its window and not to the screen. With a menu bar 28 pixels
// high and nothing else above the view, y is 28.
std::optional<Rect> GtkPageHooks::webview_bounds(const std::string& label) {
  auto parts = windows_.window_parts(label);
  if (!parts) return std::nullopt;
  GtkWidget* view = GTK_WIDGET(parts->view);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(view, parts->window, 0, 0, &x, &y);
  return Rect{{double(x), double(y)},
              {double(gtk_widget_get_allocated_width(view)), double(gtk_widget_get_allocated_height(view))}};
}

// Lists monitors in GDK's order, which window_info's monitor index relies on. Without a display
// the list is empty.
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
    // The model can be null; the name then stays as MonitorInfo sets it.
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

// The pointer's position on the whole screen, or nothing when there is no display or the seat has
// no pointer.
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

// This asks the window manager, which may act later or not at all, so window_info can report the
// old state right afterwards.
void GtkPageHooks::set_maximized(const std::string& label, bool maximized) {
  auto parts = windows_.window_parts(label);
  if (!parts) return;
  if (maximized)
    gtk_window_maximize(GTK_WINDOW(parts->window));
  else
    gtk_window_unmaximize(GTK_WINDOW(parts->window));
}

// Sends one delivery to the page's process and runs `done` once, whatever happens: at once if the
// window is missing or a text is not UTF-8, otherwise when the reply or an error arrives.
void GtkPageHooks::deliver(const std::string& label, const std::string& document, const Delivery& delivery,
                           std::function<void()> done) {
  auto parts = windows_.window_parts(label);
  // Texts travel as they are, never spliced into script; a message carries
  // only UTF-8.
  auto valid = [](std::string_view text) {
    // With the length given, a zero byte inside the text fails too, so the copies made below
    // cannot be cut short.
    return g_utf8_validate(text.data(), gssize(text.size()), nullptr);
  };
  if (!parts || !valid(document) || !valid(delivery.name) || !valid(delivery.fields_json)) return done();
  // A string_view need not end in a zero byte, so the text is copied with its length; the variant
  // then owns the copy.
  auto text = [](std::string_view t) { return g_variant_new_take_string(g_strndup(t.data(), t.size())); };
  GVariant* ids = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, delivery.ids.data(), delivery.ids.size(),
                                            sizeof(std::uint64_t));
  GVariant* fields[] = {text(document), text(delivery.name), ids, text(delivery.fields_json)};
  // The tuple takes over the floating fields, so they are not freed one by one. Their order is
  // part of the protocol and must agree with DELIVER_SIGNATURE.
  GVariant* params = g_variant_new_tuple(fields, G_N_ELEMENTS(fields));
  g_warn_if_fail(g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::DELIVER_SIGNATURE)));
  // The page's process answers every delivery, fired or dropped; the answer
  // (or the error when it cannot come) runs `done`.
  webkit_web_view_send_message_to_page(
      parts->view, webkit_user_message_new(protocol::DELIVER_MESSAGE, params), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership back from the raw pointer, so the callback is deleted when this handler
        // ends.
        std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // The content of the reply is not used: that it came, or failed, is what the caller waits
        // for.
        if (reply != nullptr) g_object_unref(reply);
        if (error != nullptr) g_error_free(error);
        (*finish)();
      },
      new std::function<void()>(std::move(done)));
}

// Runs the task once when the main loop gets to `priority`, where a larger number means later. The
// last function deletes the task when the source goes, whether or not it ran.
void run_idle(int priority, std::function<void()> task) {
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Below the priority the engine hands the pages' messages over at, so those
// that wait are handled first.
void GtkPageHooks::when_idle(std::function<void()> task) {
  run_idle(G_PRIORITY_DEFAULT_IDLE, std::move(task));
}

// Opens the inspector, or closes it if `toggle` is set and it is open. With `toggle` false it is
// shown in either case.
Status inspect(WebKitWebView* view, bool enabled, bool toggle) {
  if (!enabled) return fail("the web inspector is not enabled");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // The inspector has a web view of its own only once it has been opened, so null here means
  // closed.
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
  // Without settings the inspector counts as disabled.
  return inspect(parts->view, settings_ != nullptr && settings_->inspector, true);
}

// Null for an unknown label; the dialogs below then open without a parent.
GtkWindow* GtkPageHooks::parent_of(const std::string& label) {
  auto parts = windows_.window_parts(label);
  return parts ? GTK_WINDOW(parts->window) : nullptr;
}

// Returns as soon as the dialog is up; `done` gets the path later, or nothing if the user cancels.
void GtkPageHooks::choose_file(const std::string& label, const FileDialogRequest& request,
                               std::function<void(std::optional<std::string>)> done) {
  auto* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), parent_of(label),
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
  // The dialog owns the callback, which is deleted together with it.
  g_object_set_data_full(G_OBJECT(chooser), "velmorrane-done", pending, [](gpointer p) {
    delete static_cast<std::function<void(std::optional<std::string>)>*>(p);
  });
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer) {
                     auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(
                         g_object_get_data(G_OBJECT(dialog), "velmorrane-done"));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       // The name is null when the choice has no local path, and the caller then
                       // gets the same answer as for a cancel.
                       if (chosen != nullptr) path = chosen;
                       g_free(chosen);
                     }
                     (*finish)(path);
                     // A native dialog belongs to whoever created it, so this drops the reference
                     // held since its creation. It comes after the call, because the callback is
                     // freed with the dialog.
                     g_object_unref(dialog);
                   }),
                   nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Does not wait for the answer. `done` gets true for Yes or OK and false for another response,
// including closing the dialog by its window button.
void GtkPageHooks::show_message(const std::string& label, const MessageDialogRequest& request,
                                std::function<void(bool)> done) {
  // A kind other than warning or error is shown as information; in the same way, buttons other
  // than the two pairs become a single OK.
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
                     // Destroyed after the call, since this also frees the callback that `finish`
                     // points to.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  gtk_widget_show(dialog);
}

}  // namespace velmorrane::shell
