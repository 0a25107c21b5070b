#include "shell/window_fit.hpp"

#include <algorithm>

namespace kestrin_configurator::shell {

namespace {

int fit_side(int asked, int decoration, int room) { return std::max(1, std::min(asked, room - decoration)); }

int fit_start(int start, int length, int area_start, int area_length) {
  return std::max(area_start, std::min(start, area_start + area_length - length));
}

}  // namespace

Size fit_size(Size asked, Size decorations, const Area& area) {
  return {fit_side(asked.width, decorations.width, area.width),
          fit_side(asked.height, decorations.height, area.height)};
}

Point fit_origin(Point origin, Size outer, const Area& area) {
  return {fit_start(origin.x, outer.width, area.x, area.width), fit_start(origin.y, outer.height, area.y, area.height)};
}

}  // namespace kestrin_configurator::shell
