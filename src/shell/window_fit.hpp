#pragma once
// The arithmetic that keeps the window inside a monitor's work area, in logical pixels.
//
//   const Size size = fit_size({1200, 750}, {0, 37}, {0, 0, 1280, 768});   // {1200, 731}
//   const Point at = fit_origin({200, 0}, {1200, 768}, {0, 0, 1280, 768}); // {80, 0}

namespace kestrin_configurator::shell {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

/// The size of the window's content: `asked`, made smaller on each side where it and the
/// `decorations` around it would not fit into `area`; never below one pixel.
Size fit_size(Size asked, Size decorations, const Area& area);

/// The top-left corner of a window of `outer` size (decorations included) moved from
/// `origin` so that the window lies inside `area`; where it is larger than the area, its
/// top-left corner is kept at the area's.
Point fit_origin(Point origin, Size outer, const Area& area);

}  // namespace kestrin_configurator::shell
