#pragma once
// The game's icon, for the window and for the desktop's menus: the snake on its way to a rabbit,
// drawn with the game's own glyphs in the colours of play.
#include <cstdint>
#include <vector>

namespace vurek {

// The icon's side at scale 1, in pixels: four glyphs wide.
constexpr int kIconSide = 32;

struct IconPicture {
  int side = 0;                     // width and height in pixels
  std::vector<std::uint32_t> argb;  // 0xAARRGGBB, row by row from the top
};

// The icon at `scale` (1 or more): kIconSide x scale pixels a side, each glyph pixel a square of
// scale x scale pixels.
IconPicture gameIcon(int scale);

}  // namespace vurek
