#pragma once
// The arithmetic that keeps the window inside a monitor's work area, in logical pixels.
//
//   const Size size = fit_size({1200, 750}, {0, 37}, {0, 0, 1280, 768});   // {1200, 731}
//   const Point at = fit_origin({200, 0}, {1200, 768}, {0, 0, 1280, 768}); // {80, 0}
//   // Under Wayland, placed at 800 x 637 and asked to grow to 1200 x 787 on 1280 x 800:
//   grown_size_leaves({800, 637}, {1200, 787}, {0, 0, 1280, 800});         // true: maximize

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

/// Under Wayland a window can neither learn nor choose its place: the compositor placed it
/// when it was shown at its `placed` size, and a larger size grows from that top-left corner.
/// True when a window of `outer` size (decorations included) could leave `area` from there:
/// it is larger than the area, or grown from a place centred at its placed size it would pass
/// the area's right or bottom end (centred is where most compositors place a new window).
/// A window not shown yet is placed at its new size: `placed` is `outer` then.
bool grown_size_leaves(Size placed, Size outer, const Area& area);

}  // namespace kestrin_configurator::shell
