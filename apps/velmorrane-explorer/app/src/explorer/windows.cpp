#include "explorer/windows.hpp"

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
  if (requested.x && requested.y) request.position = Point{*requested.x, *requested.y};
  if (requested.width && requested.height) request.size = Size{*requested.width, *requested.height};
  std::vector<Rect> areas;
  for (const auto& s : screens) areas.push_back(Rect{s.x, s.y, s.width, s.height});
  return placement_of(place_popup(request, areas));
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
  return window;
}

Result<shell::WindowConfig> open_popup_window(const std::string& url) {
  shell::WindowConfig window;
  window.label = take_content_label();
  window.url = url;
  window.title = popup_title(url);
  window.popup = &open_popup_window;
  window.place = &place;
  return window;
}

Status open_error_window(shell::Application& app, std::string_view message) {
  auto opened = app.open_window(explorer_webview_builder("main", error_page_url(message)));
  if (!opened) return fail("Failed to open Velmorrane: " + opened.error());
  return {};
}

Status setup_explorer_windows(shell::Application& app, const std::optional<std::string>& devtools) {
  auto url = load_client_edge_url();
  if (!url) return open_error_window(app, url.error());
  std::cerr << "Velmorrane: loading " << *url << std::endl;
  auto opened = app.open_window(explorer_webview_builder("main", *url));
  if (!opened) return fail("Failed to open Velmorrane: " + opened.error());
  if (devtools && !devtools->empty()) app.show_inspector("main");
  return {};
}

}  // namespace velmorrane::explorer
