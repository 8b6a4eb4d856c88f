/*
 * Opens the window "main" on the edge address or on the error page, and describes the pop-ups that
 * pages ask for. Both kinds of window carry open_popup_window as their callback, so a pop-up can
 * open further ones by the same path. The labels matter beyond this code: the access rules grant
 * calls to "main" and "content-*".
 */
#include "explorer/windows.hpp"

#include <functional>
#include <iostream>

#include "explorer/edge_url.hpp"
#include "explorer/error_page.hpp"
#include "explorer/popup.hpp"

namespace velmorrane::explorer {
namespace {

shell::Placement placement_of(const PopupGeometry& geometry) {
  shell::Placement out;
  if (geometry.position) {
    out.x = geometry.position->x;
    out.y = geometry.position->y;
  }
  if (geometry.size) {
    out.width = geometry.size->width;
    out.height = geometry.size->height;
  }
  return out;
}

shell::Placement place(const shell::Placement& requested, const std::vector<shell::ScreenArea>& screens) {
  RequestedGeometry request;
  // A position needs both coordinates and a size both lengths; half a pair is dropped, and the
  // shell's default applies.
  if (requested.x && requested.y) request.position = Point{*requested.x, *requested.y};
  if (requested.width && requested.height) request.size = Size{*requested.width, *requested.height};
  return placement_of(place_popup(request, screens));
}

// A pop-up that gets no window: one line saying why, the page gets none.
std::function<void(const std::string&)> report_failed_popup(const char* line_start) {
  // The callback keeps the bare pointer, so `line_start` must outlive the window; the callers pass
  // string literals.
  return [line_start](const std::string& why) { std::cerr << line_start << why << std::endl; };
}

}  // namespace

shell::WindowConfig explorer_webview_builder(std::string label, std::string url) {
  shell::WindowConfig window;
  window.label = std::move(label);
  window.url = std::move(url);
  window.title = std::string(PRODUCT_NAME);
  window.width = MAIN_WINDOW_WIDTH;
  window.height = MAIN_WINDOW_HEIGHT;
  window.popup = &open_popup_window;
  window.popup_failed = report_failed_popup("Velmorrane: failed to open file window: ");
  return window;
}

Result<shell::WindowConfig> open_popup_window(const std::string& url) {
  shell::WindowConfig window;
  // Taken on each call, so pop-ups open side by side do not share a label.
  window.label = take_content_label();
  window.url = url;
  window.title = popup_title(url);
  window.popup = &open_popup_window;
  window.place = &place;
  window.popup_failed = report_failed_popup("Velmorrane: failed to open nested window: ");
  return window;
}

Status open_error_window(shell::Application& app, std::string_view message) {
  // Uses the same label as the edge window, so the focus step in open_start_window serves both.
  auto opened = app.open_window(explorer_webview_builder("main", error_page_url(message)));
  if (!opened) return fail("Failed to open Velmorrane: " + opened.error());
  return {};
}

Status open_start_window(shell::Application& app, const Result<std::string>& edge_url,
                         const std::optional<std::string>& devtools) {
  if (edge_url) {
    std::cerr << "Velmorrane: loading " << *edge_url << std::endl;
    auto opened = app.open_window(explorer_webview_builder("main", *edge_url));
    if (!opened) return fail("Failed to open Velmorrane: " + opened.error());
    // An empty VELMORRANE_DEVTOOLS counts as unset; any other value, even "0", shows the
    // inspector.
    if (devtools && !devtools->empty()) app.show_inspector("main");
  } else {
    if (auto shown = open_error_window(app, edge_url.error()); !shown) return shown;
    if (!app.has_window("main")) return fail("Failed to open Velmorrane error window.");
  }
  // Comes after both branches, as it needs an open "main"; a failure here fails the set-up even
  // though the window exists.
  if (auto focused = app.focus_window("main"); !focused)
    return fail("Failed to focus window: " + focused.error());
  return {};
}

Status setup_explorer_windows(shell::Application& app, const std::optional<std::string>& devtools) {
  // The result is passed on unopened: an unreadable profile leads to the error page and does not
  // by itself fail the start-up.
  return open_start_window(app, load_client_edge_url(), devtools);
}

}  // namespace velmorrane::explorer
