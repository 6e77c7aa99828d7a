/*
 * Turns the game's text screen into the bytes that make a terminal show it. A frame reads each
 * cell as a look (byte, glyph colour, rest colour, inversion), compares it with the look last
 * sent, and for one that differs moves the cursor, sets the colours and writes the glyph. The
 * renderer keeps a model of the terminal's cursor, colours and line-drawing mode, which lets it
 * leave out codes that would change nothing, so each returned string must reach the terminal whole
 * and in order. A new size, a redraw request or a changed border colour round the picture drops
 * that model and paints everything.
 */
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

// Appends a number in decimal, for values from 0 up: the digits come out last first and are then
// copied backwards. The do loop makes 0 give "0" rather than nothing.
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
  // Sorts the 256 glyphs once into blank, solid and mixed, so that cellLook need not go through
  // the font lines for each cell.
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

// The table is built on the first call and shared by all renderers.
const GlyphShapes& glyphShapes() {
  static const GlyphShapes shapes;
  return shapes;
}

}  // namespace

ColourDepth colourDepthFor(int colours, bool rgb, const char* colorterm, const char* sty) {
  const bool saysTrueColour = colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                            std::strcmp(colorterm, "24bit") == 0);
  // An RGB flag in the terminal's entry wins even inside GNU screen; COLORTERM alone counts only
  // when STY is unset.
  if (rgb || (saysTrueColour && colours >= 256 && sty == nullptr)) return ColourDepth::kTrueColour;
  if (colours >= 256) return ColourDepth::kPalette256;
  if (colours >= 16) return ColourDepth::kColours16;
  if (colours >= 8) return ColourDepth::kColours8;
  return ColourDepth::kNoColour;
}

int nearestStandardColour(std::uint32_t rgb) {
  static constexpr std::uint32_t kStandard[16] = {
      0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
      0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
  int best = 0;
  int bestDistance = INT32_MAX;
  for (int i = 0; i < 16; ++i) {
    const int distance = squared(channel(rgb, 16) - channel(kStandard[i], 16)) +
                         squared(channel(rgb, 8) - channel(kStandard[i], 8)) +
                         squared(channel(rgb, 0) - channel(kStandard[i], 0));
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Finds the nearest cube colour and the nearest grey and takes the closer, the cube on a tie.
// 0xAA5500 has the levels 175, 95 and 0, so it gives 16 + 36 * 3 + 6 * 1 + 0 = 130. 0x808080 is 7
// off the cube level 135 in each channel but exactly on grey 12, so it gives 244.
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
  // Adding 5 rounds to the nearest step: an average of 128 gives 125 / 10 = 12, level 128. White
  // would give 25 and is held to 23, the last grey.
  int grey = (average - 8 + 5) / 10;
  grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
  const int level = 8 + 10 * grey;
  const int greyDistance = squared(level - r) + squared(level - g) + squared(level - b);
  if (greyDistance < cubeDistance) return 232 + grey;
  return 16 + 36 * ri + 6 * gi + bi;
}

// The value of a pixel of the cell outside its glyph (-1 where the glyph fills the cell): 0 for
// text as the game writes it, the red of a band drawn over it.
int restPixelValue(const Display& shown, int row, int column, std::uint8_t byte, bool written) {
  // Looks for the first glyph line that leaves a pixel free. An unwritten cell counts as all free,
  // so its top left pixel is read.
  for (int line = 0; line < kGlyphHeight; ++line) {
    const unsigned bits = written ? kFontGlyphs[byte][line] : 0u;
    if (bits == 0xFFu) continue;
    // The leftmost clear bit is the pixel to read: bits 0xE0 give x = 3. Solid lines are skipped
    // above, so x stays within the cell.
    int x = 0;
    while (bits & (0x80u >> x)) ++x;
    return shown.pixels[(row - 1) * kGlyphHeight + line][(column - 1) * kGlyphWidth + x];
  }
  return -1;
}

// Works out a cell's look; row and column count from 1. Outside graphics mode each cell is a black
// blank.
CellLook cellLook(const Display& shown, int row, int column) {
  if (!shown.graphics) return CellLook{0, kBlack, kBlack};
  const Cell& cell = shown.cells[row - 1][column - 1];
  bool inverted = cell.inverted;
  int glyphValue = cell.foreground;
  int restValue = 0;
  if (cell.inverted) {
    // Inversion turns each value v into 15 - v: a glyph of 14 becomes 1, and the rest goes from 0
    // to 15.
    glyphValue = kWhiteValue - glyphValue;
    restValue = kWhiteValue;
  }
  // A cell whose rest is not the background (the pause's band, yellow on red) keeps its colour,
  // and shows inverted where the terminal has no colours.
  const int rest = cell.inverted ? -1 : restPixelValue(shown, row, column, cell.byte, cell.written);
  // Neither -1 (no free pixel, or a cell already inverted) nor 0 (the plain background) changes
  // the look.
  if (rest > 0) {
    restValue = rest;
    inverted = true;
  }
  CellLook look{cell.written ? cell.byte : std::uint8_t{0}, pixelColour(shown, glyphValue),
                pixelColour(shown, restValue), inverted};
  const GlyphShape shape = cell.written ? glyphShapes().of[cell.byte] : GlyphShape::kEmpty;
  // A colour that shows on no pixel is overwritten with the visible one. Otherwise a change in it
  // alone would make the cell compare as different and be sent again.
  if (shape == GlyphShape::kEmpty) look.foreground = look.background;
  if (shape == GlyphShape::kFull) look.background = look.foreground;
  return look;
}

CellRenderer::CellRenderer(ColourDepth depth)
    : CellRenderer(depth, xtermProfile(), CellCharset()) {}

CellRenderer::CellRenderer(ColourDepth depth, const TerminalProfile& profile,
                           const CellCharset& charset)
    : depth_(depth), profile_(profile), charset_(charset) {
  setTerminalSize(kScreenRows, kScreenColumns);
}

// Forgets colours, attributes and cursor, so that the next use of each is sent in full. The colour
// fields are 64 bits wide, which keeps -1 apart from every 32-bit colour. The line-drawing flag is
// not touched; frame handles it itself.
void CellRenderer::resetState() {
  foreground_ = background_ = -1;
  sgrForeground_ = sgrBackground_ = bold_ = inverse_ = inverted_ = -1;
  cursorRow_ = cursorColumn_ = -1;
}

// Switches the line-drawing set only when the glyph needs the other state, so a run of frame
// characters costs one switch. The cursor's column is not advanced here; the caller must do that.
void CellRenderer::glyph(std::string& out, std::uint8_t byte) {
  const CellGlyph& shown = charset_.of(byte);
  if (shown.lineDrawing != lineDrawing_) {
    out += shown.lineDrawing ? profile_.enterAcs : profile_.leaveAcs;
    lineDrawing_ = shown.lineDrawing;
  }
  out += shown.bytes;
}

// Centres the picture: 30 rows by 100 columns give top 2 and left 10, an odd spare row going
// below.
void CellRenderer::setTerminalSize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  top_ = fits() ? (rows - kScreenRows) / 2 : 0;
  left_ = fits() ? (columns - kScreenColumns) / 2 : 0;
  full_ = true;
}

std::string CellRenderer::tooSmallMessage(int rows, int columns) {
  // In code page 866 like every other text, shown through the terminal's set.
  std::string message;
  utf8ToCp866("Сделайте терминал не меньше 80 x 25 (сейчас " + std::to_string(columns) + " x " +
                  std::to_string(rows) + ")",
              message);
  return message;
}

// Adds one colour's parameters without the opening "CSI" or the closing "m". For the foreground
// 0xAA5500 that is "38;2;170;85;0" in 24-bit colour and "38;5;130" in the palette.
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

void CellRenderer::attributes(std::string& out, int foreground, int background, bool bold,
                              bool inverse) {
  const bool newForeground = foreground != sgrForeground_;
  const bool newBackground = background != sgrBackground_;
  // An unknown state (-1) counts as off here, which holds only because resetState goes with a "CSI
  // 0 m".
  const bool newBold = bold != (bold_ == 1);
  const bool newInverse = inverse != (inverse_ == 1);
  if (!newForeground && !newBackground && !newBold && !newInverse) return;
  std::string codes;
  auto add = [&codes](int code) {
    if (!codes.empty()) codes += ';';
    appendNumber(codes, code);
  };
  // A state not known is the one "CSI 0 m" leaves, which comes before it.
  if (newBold) add(bold ? 1 : 22);
  // The 0 would also clear colours and bold, but at the no-colour depth neither is ever set.
  if (newInverse) add(inverse ? 7 : depth_ == ColourDepth::kNoColour ? 0 : 27);  // VT100: no 27
  if (newForeground && foreground >= 0) add(foreground);
  if (newBackground && background >= 0) add(background);
  sgrForeground_ = foreground;
  sgrBackground_ = background;
  bold_ = bold;
  inverse_ = inverse;
  if (codes.empty()) return;
  out += "\x1b[";
  out += codes;
  out += 'm';
}

void CellRenderer::colours(std::string& out, std::uint32_t foreground, std::uint32_t background,
                           bool inverted) {
  if (depth_ != ColourDepth::kTrueColour && depth_ != ColourDepth::kPalette256) {
    // The nearest standard colours are looked for only when a cell's colours change.
    const int invertedState = inverted ? 1 : 0;
    // Unlike attributes, which compares the codes, this compares the colours asked for, and so
    // saves both searches through the 16 colours.
    if (foreground == foreground_ && background == background_ && invertedState == inverted_) {
      return;
    }
    foreground_ = foreground;
    background_ = background;
    inverted_ = invertedState;
  }
  switch (depth_) {
    case ColourDepth::kColours16: {
      const int fg = nearestStandardColour(foreground), bg = nearestStandardColour(background);
      // Bright red on bright blue (9 on 12) becomes 91 and 104.
      attributes(out, fg < 8 ? 30 + fg : 90 + fg - 8, bg < 8 ? 40 + bg : 100 + bg - 8, false,
                 false);
      return;
    }
    case ColourDepth::kColours8: {
      const int fg = nearestStandardColour(foreground), bg = nearestStandardColour(background);
      // The same pair becomes 31 with bold on 44: the low three bits drop the brightness, and bold
      // brings it back for the glyph only.
      attributes(out, 30 + (fg & 7), 40 + (bg & 7), fg >= 8, false);
      return;
    }
    case ColourDepth::kNoColour:
      attributes(out, -1, -1, false, inverted);
      return;
    case ColourDepth::kTrueColour:
    case ColourDepth::kPalette256:
      break;
  }
  // At these two depths the inversion is not used, as the colours themselves already show it.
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
  if (!profile_.ansiCursor) {
    appendCursorTo(profile_, out, row, column);
  } else if (row == cursorRow_ && cursorColumn_ >= 0 && column > cursorColumn_) {
    out += "\x1b[";  // forward on the same row: shorter
    // A step of one leaves the number out, since "CSI C" alone means 1.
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
    // The message is sent once; until the size changes or a redraw is asked for, later frames are
    // empty.
    if (!full_) return out;
    full_ = false;
    // Whatever was drawn before is wiped by the clear below, so no old look may be compared with
    // again.
    last_.clear();
    resetState();
    std::string message = tooSmallMessage(rows_, columns_);
    // Code page 866 has one byte a character, so the byte count is the width, and the cut keeps
    // the message from wrapping.
    if (static_cast<int>(message.size()) > columns_) message.resize(columns_ > 0 ? columns_ : 0);
    if (lineDrawing_) out += profile_.leaveAcs;
    lineDrawing_ = false;
    out += "\x1b[0m";
    appendCursorTo(profile_, out, 1, 1);
    out += "\x1b[2J";
    for (const char byte : message) glyph(out, static_cast<std::uint8_t>(byte));
    if (lineDrawing_) out += profile_.leaveAcs;
    lineDrawing_ = false;
    return out;
  }

  const std::uint32_t border = shown.graphics ? pixelColour(shown, 0) : kBlack;
  const bool margins = rows_ > kScreenRows || columns_ > kScreenColumns;
  // The border colour matters only where there are margins to paint; without them a change shows
  // up cell by cell.
  if (full_ || last_.empty() || (margins && border != border_)) {
    // Everything anew: every place of the terminal, the border round the picture in the
    // background colour (written out, as not every terminal clears in the colour in force).
    out += "\x1b[0m\x1b[2J";
    // Must go with the reset and clear just written, as attributes takes unknown states as
    // switched off.
    resetState();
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
          colours(out, border, border, false);
          glyph(out, 0);
          continue;
        }
        const CellLook look = cellLook(shown, cellRow, cellColumn);
        last_[(cellRow - 1) * kScreenColumns + cellColumn - 1] = look;
        colours(out, look.foreground, look.background, look.inverted);
        glyph(out, look.byte);
      }
      cursorColumn_ = columns_ + 1;  // at the right edge: not a place to go on from
    }
    if (lineDrawing_) out += profile_.leaveAcs;
    lineDrawing_ = false;
    return out;
  }

  for (int row = 1; row <= kScreenRows; ++row) {
    const ChangedCells::Columns& columns = changed.rows[row - 1];
    // The range includes both ends and is held to the picture; a left end beyond the right one
    // skips the row.
    const int right = std::min(columns.right, kScreenColumns);
    for (int column = std::max(columns.left, 1); column <= right; ++column) {
      const CellLook look = cellLook(shown, row, column);
      CellLook& before = last_[(row - 1) * kScreenColumns + column - 1];
      if (look == before) continue;
      before = look;
      // The cursor and the colours must be right before the glyph is written, since it lands where
      // and as they stand.
      moveTo(out, top_ + row, left_ + column);
      colours(out, look.foreground, look.background, look.inverted);
      glyph(out, look.byte);
      // The terminal steps right after a glyph, so a changed neighbour needs no move at all.
      ++cursorColumn_;
    }
  }
  // Each frame ends in the normal character set, so other text sent afterwards is not shown as
  // line drawing.
  if (lineDrawing_) out += profile_.leaveAcs;
  lineDrawing_ = false;
  border_ = border;
  return out;
}

}  // namespace vurek
