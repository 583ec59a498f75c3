#pragma once

// Where the window goes at start: two thirds of the monitor's width, its height less room for a panel,
// centred on the monitor. All in logical pixels.

#include <optional>

namespace brimlet {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// The window's place on `monitor`; nothing for a monitor without an area, where the window keeps the
// size it has.
std::optional<Rect> start_placement(const Rect& monitor);

}  // namespace brimlet
