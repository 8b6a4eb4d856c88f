// What the explorer decides about a pop-up window before the shell builds it:
// its label, its title and where it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/shell/app.hpp"

namespace velmorrane::explorer {

inline constexpr std::string_view PRODUCT_NAME = "Velmorrane";

// Numbers the pop-ups of the process: content-0, content-1, ... A number is
// used up whether or not its window is built; after 2^32 - 1 it wraps to 0.
extern std::atomic<std::uint32_t> CONTENT_WINDOW_COUNTER;

// Takes the counter's next number and gives "content-<n>".
std::string take_content_label(std::atomic<std::uint32_t>& counter = CONTENT_WINDOW_COUNTER);

// The last path segment as written (escapes kept), or "Velmorrane" when the
// path is not hierarchical or its last segment is empty.
std::string popup_title(std::string_view url);

using Point = shell::Point;
using Size = shell::Extent;

// A page's request as the web engine hands it on.
struct RequestedGeometry {
  std::optional<Point> position;
  std::optional<Size> size;
};

// What the pop-up gets; what is absent stays at the shell's default.
struct PopupGeometry {
  std::optional<Point> position;
  std::optional<Size> size;
};

// Smallest inner size a page can ask for, so no window ends up too small to
// see or to close.
inline constexpr double MIN_POPUP_WIDTH = 200;
inline constexpr double MIN_POPUP_HEIGHT = 150;
// How much of the window's top edge must stay on a screen for the user to
// grab its title bar.
inline constexpr double TITLE_BAR_GRIP_WIDTH = 100;
inline constexpr double TITLE_BAR_HEIGHT = 30;

// Non-finite values are ignored, sizes below the minimum raised to it, and a
// position that would put the title bar off every screen moved back onto the
// nearest one. Without screens the position is kept as asked.
PopupGeometry place_popup(const RequestedGeometry& request, const std::vector<shell::ScreenArea>& screens);

}  // namespace velmorrane::explorer
