/*
 * Works out a pop-up's label, title and geometry without touching a window. The label comes from
 * an atomic counter and the title from the address alone. Placement settles the size first,
 * because the width decides how much title bar a position leaves on a screen.
 */
#include "explorer/popup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmorrane/shell/url_parts.hpp"

namespace velmorrane::explorer {

std::atomic<std::uint32_t> CONTENT_WINDOW_COUNTER{0};

std::string take_content_label(std::atomic<std::uint32_t>& counter) {
  // Relaxed order is enough: fetch_add alone gives concurrent callers different numbers, and no
  // other data hangs on the counter.
  std::uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
  return "content-" + std::to_string(n);
}

std::string popup_title(std::string_view url) {
  auto parts = shell::split_url(url);
  if (!parts || parts->path.empty() || parts->path.front() != '/') return std::string(PRODUCT_NAME);
  // The path starts with "/", so rfind finds one: "/files/a%20b.txt" gives "a%20b.txt", and
  // "/files/" gives an empty segment.
  std::string segment = parts->path.substr(parts->path.rfind('/') + 1);
  if (segment.empty()) return std::string(PRODUCT_NAME);
  return segment;
}

namespace {

// Squared distance from a point to a rectangle (0 inside).
double distance_to(const shell::ScreenArea& r, double x, double y) {
  double dx = std::max({r.x - x, 0.0, x - (r.x + r.width)});
  double dy = std::max({r.y - y, 0.0, y - (r.y + r.height)});
  return dx * dx + dy * dy;
}

// Whether enough of the title bar of a window at `p` with `width` lies on `r`.
bool grip_on(const shell::ScreenArea& r, Point p, double width) {
  double left = std::max(p.x, r.x);
  double right = std::min(p.x + width, r.x + r.width);
  double grip = std::min(TITLE_BAR_GRIP_WIDTH, width);
  return right - left >= grip && p.y >= r.y && p.y + TITLE_BAR_HEIGHT <= r.y + r.height;
}

}  // namespace

PopupGeometry place_popup(const RequestedGeometry& request, const std::vector<shell::ScreenArea>& screens) {
  PopupGeometry out;
  if (request.size && std::isfinite(request.size->width) && std::isfinite(request.size->height)) {
    out.size = Size{std::max(request.size->width, MIN_POPUP_WIDTH),
                    std::max(request.size->height, MIN_POPUP_HEIGHT)};
  }
  if (!request.position || !std::isfinite(request.position->x) || !std::isfinite(request.position->y))
    return out;
  Point p = *request.position;
  if (screens.empty()) {
    out.position = p;
    return out;
  }
  // Without a usable size the real width is unknown here, so the smallest one stands in for the
  // check.
  double width = out.size ? out.size->width : MIN_POPUP_WIDTH;
  for (const shell::ScreenArea& r : screens)
    if (grip_on(r, p, width)) {
      out.position = p;
      return out;
    }
  // Starts at the first screen so that `nearest` is set even when a far-off position makes each
  // squared distance overflow to infinity.
  const shell::ScreenArea* nearest = &screens.front();
  double best = std::numeric_limits<double>::infinity();
  for (const shell::ScreenArea& r : screens) {
    double d = distance_to(r, p.x, p.y);
    if (d < best) {
      best = d;
      nearest = &r;
    }
  }
  // For a 200 wide pop-up on a 1920 by 1080 screen at 0,0 the grip is 100, x may run from -100 to
  // 1820 and y from 0 to 1050; a request for 3000,-50 lands at 1820,0.
  double grip = std::min(TITLE_BAR_GRIP_WIDTH, width);
  double min_x = nearest->x - width + grip;
  double max_x = nearest->x + nearest->width - grip;
  double max_y = nearest->y + nearest->height - TITLE_BAR_HEIGHT;
  // The inner std::max covers a screen too small for the grip: std::clamp is undefined when its
  // upper bound lies below its lower one.
  p.x = std::clamp(p.x, min_x, std::max(min_x, max_x));
  p.y = std::clamp(p.y, nearest->y, std::max(nearest->y, max_y));
  out.position = p;
  return out;
}

}  // namespace velmorrane::explorer
