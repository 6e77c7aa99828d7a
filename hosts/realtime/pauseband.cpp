#include "hosts/realtime/pauseband.h"

#include <algorithm>

#include "console/codepage.h"
#include "console/font.h"

namespace vurek {

std::string bandText(std::string_view utf8) {
  std::string words;
  utf8ToCp866(utf8, words);
  words.resize(std::min<std::size_t>(words.size(), kScreenColumns));
  const std::size_t left = (kScreenColumns - words.size()) / 2;
  std::string row(left, ' ');
  row += words;
  row.resize(kScreenColumns, ' ');
  return row;
}

const std::string& pauseBandText() {
  static const std::string text = bandText("ПАУЗА. Нажми клавишу, чтобы продолжить");
  return text;
}

void drawPauseBand(Display& shown) {
  drawBand(shown, pauseBandText());
}

void drawBand(Display& shown, const std::string& text) {
  drawBandRow(shown, kPauseBandRow, text);
}

const Display& withBands(const Display& picture, const Bands& bands,
                         std::unique_ptr<Display>& copy) {
  if (!bands.any()) return picture;
  if (!copy) copy = std::make_unique<Display>();
  *copy = picture;
  drawBand(*copy, bands.paused ? pauseBandText() : bands.note);
  const std::string& below = bands.paused ? bands.belowPause : bands.belowNote;
  if (!below.empty()) drawBandRow(*copy, kPauseBandRow + 1, below);
  return *copy;
}

void drawBandRow(Display& shown, int row, const std::string& words) {
  std::string text(words.size() < kScreenColumns ? (kScreenColumns - words.size()) / 2 : 0, ' ');
  text += words;
  text.resize(kScreenColumns, ' ');
  for (int column = 0; column < kScreenColumns; ++column) {
    const auto byte = static_cast<std::uint8_t>(text[static_cast<std::size_t>(column)]);
    Cell& cell = shown.cells[row - 1][column];
    cell = Cell{byte, kPauseBandForeground, byte != ' ', false};
    for (int line = 0; line < kGlyphHeight; ++line) {
      const unsigned bits = kFontGlyphs[byte][line];
      std::uint8_t* pixels = shown.pixels[(row - 1) * kGlyphHeight + line] + column * kGlyphWidth;
      for (int x = 0; x < kGlyphWidth; ++x) {
        pixels[x] = (bits & (0x80u >> x)) ? kPauseBandForeground : kPauseBandBackground;
      }
    }
  }
}

}  // namespace vurek
