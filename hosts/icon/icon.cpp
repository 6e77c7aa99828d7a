#include "hosts/icon/icon.h"

#include <string_view>

#include "console/font.h"
#include "console/screen.h"

namespace vurek {

namespace {

// The cells of the icon, as on the playfield: the snake's body and head ("O"), the rabbit
// (byte 01h, the smiling face), and the field (spaces).
constexpr std::string_view kCells[] = {
    "   \x01",
    "OOO ",
};
constexpr int kColumns = 4;
constexpr int kRows = 2;

// The colours of play: the green field, the snake in blue; the rabbit in bright white so that it
// stands out at the icon's size.
constexpr int kFieldColour = 2;
constexpr int kSnakeColour = 1;
constexpr int kRabbitColour = 63;

static_assert(kColumns * kGlyphWidth == kIconSide && kRows * kGlyphHeight <= kIconSide);

}  // namespace

IconPicture gameIcon(int scale) {
  if (scale < 1) scale = 1;
  IconPicture icon;
  icon.side = kIconSide * scale;
  const std::uint32_t field = 0xFF000000u | egaColour(kFieldColour);
  icon.argb.assign(static_cast<std::size_t>(icon.side) * icon.side, field);
  const int top = (kIconSide - kRows * kGlyphHeight) / 2;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const auto byte = static_cast<unsigned char>(kCells[row][column]);
      const std::uint32_t ink =
          0xFF000000u | egaColour(byte == 0x01 ? kRabbitColour : kSnakeColour);
      for (int y = 0; y < kGlyphHeight; ++y) {
        const unsigned char line = kFontGlyphs[byte][y];
        for (int x = 0; x < kGlyphWidth; ++x) {
          if (!(line & (0x80 >> x))) continue;
          const int left = (column * kGlyphWidth + x) * scale;
          const int upper = (top + row * kGlyphHeight + y) * scale;
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              icon.argb[static_cast<std::size_t>(upper + dy) * icon.side + left + dx] = ink;
            }
          }
        }
      }
    }
  }
  return icon;
}

}  // namespace vurek
