#include "shell/window_fit.hpp"

#include <algorithm>

namespace kestrin_configurator::shell {

namespace {

int fit_side(int asked, int decoration, int room) { return std::max(1, std::min(asked, room - decoration)); }

int fit_start(int start, int length, int area_start, int area_length) {
  return std::max(area_start, std::min(start, area_start + area_length - length));
}

/// The room from a start centred at `placed` to the area's end; a placed length beyond the
/// area starts at its start.
int room_from_centre(int placed, int area_length) { return area_length - std::max(0, (area_length - placed) / 2); }

}  // namespace

Size fit_size(Size asked, Size decorations, const Area& area) {
  return {fit_side(asked.width, decorations.width, area.width),
          fit_side(asked.height, decorations.height, area.height)};
}

Point fit_origin(Point origin, Size outer, const Area& area) {
  return {fit_start(origin.x, outer.width, area.x, area.width), fit_start(origin.y, outer.height, area.y, area.height)};
}

bool grown_size_leaves(Size placed, Size outer, const Area& area) {
  if (outer.width > area.width || outer.height > area.height) return true;
  return outer.width > room_from_centre(placed.width, area.width) ||
         outer.height > room_from_centre(placed.height, area.height);
}

}  // namespace kestrin_configurator::shell
