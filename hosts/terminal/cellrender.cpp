#include "hosts/terminal/cellrender.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/codepage.h"
#include "console/font.h"

namespace vurek {

namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr std::uint32_t kBlack = 0x000000;
constexpr int kWhiteValue = 15;  // what a pixel of value 0 turns into when its cell is inverted

int channel(std::uint32_t rgb, int shift) {
  return static_cast<int>((rgb >> shift) & 0xFF);
}

int squared(int value) {
  return value * value;
}

void appendNumber(std::string& out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out += digits[--count];
}

enum class GlyphShape : std::uint8_t { kEmpty, kFull, kSome };

struct GlyphShapes {
  GlyphShape of[256];
  GlyphShapes() {
    for (int byte = 0; byte < 256; ++byte) {
      bool empty = true, full = true;
      for (unsigned char line : kFontGlyphs[byte]) {
        empty = empty && line == 0;
        full = full && line == 0xFF;
      }
      of[byte] = empty ? GlyphShape::kEmpty : full ? GlyphShape::kFull : GlyphShape::kSome;
    }
  }
};

const GlyphShapes& glyphShapes() {
  static const GlyphShapes shapes;
  return shapes;
}

}  // namespace

ColourDepth colourDepthFor(const char* colorterm) {
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::kTrueColour;
  }
  return ColourDepth::kPalette256;
}

int nearestPaletteEntry(std::uint32_t rgb) {
  const int r = channel(rgb, 16), g = channel(rgb, 8), b = channel(rgb, 0);
  auto nearestLevel = [](int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
    }
    return best;
  };
  const int ri = nearestLevel(r), gi = nearestLevel(g), bi = nearestLevel(b);
  const int cubeDistance =
      squared(kCubeLevels[ri] - r) + squared(kCubeLevels[gi] - g) + squared(kCubeLevels[bi] - b);
  // The grey ramp: 8, 18, ..., 238.
  const int average = (r + g + b) / 3;
  int grey = (average - 8 + 5) / 10;
  grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
  const int level = 8 + 10 * grey;
  const int greyDistance = squared(level - r) + squared(level - g) + squared(level - b);
  if (greyDistance < cubeDistance) return 232 + grey;
  return 16 + 36 * ri + 6 * gi + bi;
}

CellLook cellLook(const Display& shown, int row, int column) {
  if (!shown.graphics) return CellLook{0, kBlack, kBlack};
  const Cell& cell = shown.cells[row - 1][column - 1];
  int glyphValue = cell.foreground;
  int restValue = 0;
  if (cell.inverted) {
    glyphValue = kWhiteValue - glyphValue;
    restValue = kWhiteValue;
  }
  CellLook look{cell.written ? cell.byte : std::uint8_t{0}, pixelColour(shown, glyphValue),
                pixelColour(shown, restValue)};
  const GlyphShape shape = cell.written ? glyphShapes().of[cell.byte] : GlyphShape::kEmpty;
  if (shape == GlyphShape::kEmpty) look.foreground = look.background;
  if (shape == GlyphShape::kFull) look.background = look.foreground;
  return look;
}

CellRenderer::CellRenderer(ColourDepth depth) : depth_(depth) {
  for (int byte = 0; byte < 256; ++byte) {
    utf8_[byte] = cp866ToUtf8(std::string(1, static_cast<char>(byte)));
  }
  setTerminalSize(kScreenRows, kScreenColumns);
}

void CellRenderer::setTerminalSize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  top_ = fits() ? (rows - kScreenRows) / 2 : 0;
  left_ = fits() ? (columns - kScreenColumns) / 2 : 0;
  full_ = true;
}

std::string CellRenderer::tooSmallMessage(int rows, int columns) {
  return "Please make the terminal at least 80 x 25 (it is " + std::to_string(columns) + " x " +
         std::to_string(rows) + ")";
}

void CellRenderer::colourCode(std::string& out, bool isForeground, std::uint32_t rgb) const {
  out += isForeground ? "38;" : "48;";
  if (depth_ == ColourDepth::kTrueColour) {
    out += "2;";
    appendNumber(out, channel(rgb, 16));
    out += ';';
    appendNumber(out, channel(rgb, 8));
    out += ';';
    appendNumber(out, channel(rgb, 0));
  } else {
    out += "5;";
    appendNumber(out, nearestPaletteEntry(rgb));
  }
}

void CellRenderer::colours(std::string& out, std::uint32_t foreground, std::uint32_t background) {
  const bool newForeground = foreground_ != foreground;
  const bool newBackground = background_ != background;
  if (!newForeground && !newBackground) return;
  out += "\x1b[";
  if (newForeground) colourCode(out, true, foreground);
  if (newForeground && newBackground) out += ';';
  if (newBackground) colourCode(out, false, background);
  out += 'm';
  foreground_ = foreground;
  background_ = background;
}

void CellRenderer::moveTo(std::string& out, int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  if (row == cursorRow_ && cursorColumn_ >= 0 && column > cursorColumn_) {
    out += "\x1b[";  // forward on the same row: shorter
    if (column - cursorColumn_ > 1) appendNumber(out, column - cursorColumn_);
    out += 'C';
  } else {
    out += "\x1b[";
    appendNumber(out, row);
    out += ';';
    appendNumber(out, column);
    out += 'H';
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

std::string CellRenderer::frame(const Display& shown) {
  ChangedCells everything;
  for (auto& columns : everything.rows) columns = {1, kScreenColumns};
  return frame(shown, everything);
}

std::string CellRenderer::frame(const Display& shown, const ChangedCells& changed) {
  std::string out;
  if (!fits()) {
    if (!full_) return out;
    full_ = false;
    last_.clear();
    foreground_ = background_ = -1;
    cursorRow_ = cursorColumn_ = -1;
    std::string message = tooSmallMessage(rows_, columns_);
    if (static_cast<int>(message.size()) > columns_) message.resize(columns_ > 0 ? columns_ : 0);
    out = "\x1b[0m\x1b[H\x1b[2J" + message;
    return out;
  }

  const std::uint32_t border = shown.graphics ? pixelColour(shown, 0) : kBlack;
  const bool margins = rows_ > kScreenRows || columns_ > kScreenColumns;
  if (full_ || last_.empty() || (margins && border != border_)) {
    // Everything anew: every place of the terminal, the border round the picture in the
    // background colour (written out, as not every terminal clears in the colour in force).
    out += "\x1b[0m\x1b[2J";
    foreground_ = background_ = -1;
    cursorRow_ = cursorColumn_ = -1;
    last_.assign(static_cast<std::size_t>(kScreenRows) * kScreenColumns, CellLook{});
    border_ = border;
    full_ = false;
    for (int row = 1; row <= rows_; ++row) {
      const int cellRow = row - top_;
      const bool pictureRow = cellRow >= 1 && cellRow <= kScreenRows;
      moveTo(out, row, 1);
      for (int column = 1; column <= columns_; ++column) {
        const int cellColumn = column - left_;
        if (!pictureRow || cellColumn < 1 || cellColumn > kScreenColumns) {
          colours(out, border, border);
          out += ' ';
          continue;
        }
        const CellLook look = cellLook(shown, cellRow, cellColumn);
        last_[(cellRow - 1) * kScreenColumns + cellColumn - 1] = look;
        colours(out, look.foreground, look.background);
        out += utf8_[look.byte];
      }
      cursorColumn_ = columns_ + 1;  // at the right edge: not a place to go on from
    }
    return out;
  }

  for (int row = 1; row <= kScreenRows; ++row) {
    const ChangedCells::Columns& columns = changed.rows[row - 1];
    const int right = std::min(columns.right, kScreenColumns);
    for (int column = std::max(columns.left, 1); column <= right; ++column) {
      const CellLook look = cellLook(shown, row, column);
      CellLook& before = last_[(row - 1) * kScreenColumns + column - 1];
      if (look == before) continue;
      before = look;
      moveTo(out, top_ + row, left_ + column);
      colours(out, look.foreground, look.background);
      out += utf8_[look.byte];
      ++cursorColumn_;
    }
  }
  border_ = border;
  return out;
}

}  // namespace vurek
