#include "app/window/placement.hpp"

#include <cmath>

namespace brimlet {

namespace {
// Left free below the window for a desktop panel or dock.
constexpr int kHeightReserve = 28;
}  // namespace

std::optional<Rect> start_placement(const Rect& monitor) {
  if (monitor.width <= 0 || monitor.height <= kHeightReserve) return std::nullopt;
  Rect r;
  r.width = static_cast<int>(std::lround(monitor.width * 2.0 / 3.0));
  r.height = monitor.height - kHeightReserve;
  r.x = monitor.x + static_cast<int>(std::lround((monitor.width - r.width) / 2.0));
  r.y = monitor.y + static_cast<int>(std::lround((monitor.height - r.height) / 2.0));
  return r;
}

}  // namespace brimlet
