/*
 * Lays rows of text over a picture in the game's own glyphs, writing both the cells and the pixels
 * of a row. withBands picks the texts from the Bands, copies the picture and draws on the copy.
 * Each row ends up in drawBandRow, which takes code page 866 bytes, so UTF-8 words pass through
 * bandText or noteRows first.
 */
#include "hosts/realtime/pauseband.h"

#include <algorithm>

#include "console/codepage.h"
#include "console/font.h"

namespace vurek {

std::string bandText(std::string_view utf8) {
  std::string words;
  utf8ToCp866(utf8, words);
  // Cut after the conversion, when one byte is one cell; without it the subtraction below would
  // wrap round for words longer than a row.
  words.resize(std::min<std::size_t>(words.size(), kScreenColumns));
  // The pause's 38 characters in 80 columns give (80 - 38) / 2 = 21; an odd remainder leaves the
  // extra space on the right.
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
  if (bands.paused || !bands.note.empty()) {
    drawBand(*copy, bands.paused ? pauseBandText() : bands.note);
  }
  if (bands.paused && !bands.belowPause.empty()) {
    drawBandRow(*copy, kPauseBandRow + 1, bands.belowPause);
  }
  if (!bands.notes.empty()) drawNoteRows(*copy, bands.notes);
  return *copy;
}

void drawBandRow(Display& shown, int row, const std::string& words) {
  // A text already padded to the full width gets no indent here, so bandText's result keeps its
  // place.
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

std::vector<std::string> noteRows(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    std::string bytes;
    utf8ToCp866(line, bytes);
    // Folded at spaces where it can be; a word longer than a row is cut.
    std::string_view rest = bytes;
    while (!rest.empty()) {
      std::size_t take = std::min<std::size_t>(rest.size(), kScreenColumns);
      if (take < rest.size()) {
        // The search includes index kScreenColumns, so words that fill a row exactly stay whole
        // when a space comes right after them.
        const std::size_t space = rest.rfind(' ', kScreenColumns);
        // A space at 0 would give take = 0 and add an empty row.
        if (space != std::string_view::npos && space > 0) take = space;
      }
      rows.emplace_back(rest.substr(0, take));
      rest.remove_prefix(take);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  if (rows.size() > static_cast<std::size_t>(kMostNoteRows)) {
    // Seven rows become five and the line that says there is more, six in all.
    rows.resize(kMostNoteRows - 1);
    std::string more;
    utf8ToCp866("... and more, on standard error", more);
    rows.push_back(more);
  }
  return rows;
}

void drawNoteRows(Display& shown, const std::vector<std::string>& rows) {
  int row = kScreenRows - static_cast<int>(rows.size()) + 1;
  for (const std::string& text : rows) drawBandRow(shown, row++, text);
}

}  // namespace vurek
