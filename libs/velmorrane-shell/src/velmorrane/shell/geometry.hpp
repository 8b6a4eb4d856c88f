// Places and sizes on the screen, in the toolkit's logical pixels.
#pragma once

namespace velmorrane::shell {

struct Point {
  double x = 0;
  double y = 0;
};

struct Extent {
  double width = 0;
  double height = 0;
};

struct Rect {
  Point position;
  Extent size;
};

// A screen's work area.
struct ScreenArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace velmorrane::shell
