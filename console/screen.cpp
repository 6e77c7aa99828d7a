/*
 * Keeps the 80 x 25 screen in memory both as pixels and as cells, and draws text into the two
 * together at the cursor. Text is split into control codes and glyphs; wrapping, line ends and
 * line feeds at the bottom all lead to the same scroll. Drawing changes `live` under liveMutex,
 * records the touched columns in changedCells, releases the lock and then notifies the host. A
 * host on another thread collects that record and the altered rows into its own Display, from
 * which the reading functions make colours or text.
 */
#include "console/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "console/clock.h"
#include "console/errors.h"
#include "console/font.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/sound.h"

namespace vurek {

namespace {

// The EGA colour number each pixel value shows with the default palette.
constexpr int kDefaultPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
constexpr int kTabWidth = 8;
// The row on which a line end scrolls: the 25th row is the function-key line.
constexpr int kLastScrollingRow = 24;

// The lock over what a host reads from its own thread: the pixels, the cells, the mode and the
// background colour of `live`, and the changed rectangle.
std::mutex liveMutex;
Display live;
Display beforeEnding;
// The cells changed since the host last took the picture.
ChangedCells wholeScreen() {
  ChangedCells all;
  for (ChangedCells::Columns& columns : all.rows) columns = {1, kScreenColumns};
  return all;
}
ChangedCells changedCells = wholeScreen();

// A number that becomes a whole-number argument, rounded to nearest; `fallback` for values no
// whole number in range can come from.
long wholeNumber(float value, long fallback) {
  // The 1e9 limit keeps lround within a 32-bit long. Halves round away from zero, so 2.5 gives 3.
  if (!std::isfinite(value) || std::fabs(value) > 1e9f) return fallback;
  return std::lround(value);
}

// Under liveMutex.
void markChanged(int row, int column) {
  // One span per row also covers the gap between two marks: columns 3 and 70 report 3 to 70.
  ChangedCells::Columns& columns = changedCells.rows[row - 1];
  if (columns.empty()) {
    columns = {column, column};
  } else {
    columns.left = std::min(columns.left, column);
    columns.right = std::max(columns.right, column);
  }
}
void markWholeScreen() {
  changedCells = wholeScreen();
}

// Call this after releasing liveMutex: std::mutex is not recursive, so a host that answers with
// takeChangedPicture on this thread would lock it twice.
void changed() {
  host().pictureChanged();
}

void clearRows(int firstRow, int lastRow) {
  std::memset(live.pixels[(firstRow - 1) * kGlyphHeight], 0,
              static_cast<std::size_t>(lastRow - firstRow + 1) * kGlyphHeight * kPictureWidth);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (Cell& cell : live.cells[row - 1]) cell = Cell{};
  }
}

void clearWholeScreen() {
  {
    std::lock_guard lock(liveMutex);
    clearRows(1, kScreenRows);
    markWholeScreen();
  }
  live.cursorRow = 1;
  live.cursorColumn = 1;
  spendVirtualTime(kNanosPerScreenSweep);
  changed();
}

// Moves rows 2-25 up by one and blanks row 25; the cursor is left to the caller. The source and
// target overlap, hence memmove.
void scrollUp() {
  {
    std::lock_guard lock(liveMutex);
    std::memmove(live.pixels[0], live.pixels[kGlyphHeight],
                 static_cast<std::size_t>(kPictureHeight - kGlyphHeight) * kPictureWidth);
    std::memmove(live.cells[0], live.cells[1], sizeof(live.cells) - sizeof(live.cells[0]));
    clearRows(kScreenRows, kScreenRows);
    markWholeScreen();
  }
  spendVirtualTime(kNanosPerScreenSweep);
  changed();
}

// Clear glyph bits are drawn as value 0, so a glyph replaces whatever its cell showed. The time is
// spent and the host notified even when nothing differs.
void drawGlyph(std::uint8_t byte) {
  {
    std::lock_guard lock(liveMutex);
    const int x0 = (live.cursorColumn - 1) * kGlyphWidth;
    const int y0 = (live.cursorRow - 1) * kGlyphHeight;
    const auto value = static_cast<std::uint8_t>(live.foreground);
    bool differs = false;  // the same glyph in the same colour again changes nothing
    for (int line = 0; line < kGlyphHeight; ++line) {
      const unsigned bits = kFontGlyphs[byte][line];
      std::uint8_t* pixel = &live.pixels[y0 + line][x0];
      for (int x = 0; x < kGlyphWidth; ++x) {
        const std::uint8_t now = (bits & (0x80u >> x)) ? value : 0;
        differs = differs || pixel[x] != now;
        pixel[x] = now;
      }
    }
    Cell& cell = live.cells[live.cursorRow - 1][live.cursorColumn - 1];
    const Cell written{byte, value, true};
    // A cell can change while its pixels do not, as when a glyph without set bits lands on a
    // cleared cell; the host's copy of the cells needs that too.
    differs = differs || cell.byte != written.byte || cell.foreground != written.foreground ||
              !cell.written;
    cell = written;
    if (differs) markChanged(live.cursorRow, live.cursorColumn);
  }
  spendVirtualTime(kNanosPerGlyph);
  changed();
}

// Wraps as soon as column 80 is passed, not at the next glyph, so filling the last column of row
// 24 scrolls at once.
void cursorRight() {
  if (++live.cursorColumn > kScreenColumns) endLine();
}

// Bytes 7, 9-13 and 28-31 move the cursor or act instead of showing a glyph.
bool isControlCode(std::uint8_t byte) {
  return byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31);
}

void controlCode(std::uint8_t byte) {
  switch (byte) {
    case 7:  // bell: the beep
      queueTone(kBeepDivisor, kBeepCounts);
      break;
    case 9:  // to the next tab stop
      // Moves at least one column: from 1 to 9, from 9 to 17. From 73 on there is no further stop,
      // so it wraps to column 1 of the next line.
      do cursorRight();
      while (live.cursorColumn != 1 && (live.cursorColumn - 1) % kTabWidth != 0);
      break;
    case 10:  // line feed: down one row, same column
      if (live.cursorRow < kLastScrollingRow) {
        ++live.cursorRow;
      } else {
        // From row 25 the cursor goes back to row 24, and the scroll carries row 25 up with the
        // rest.
        live.cursorRow = kLastScrollingRow;
        scrollUp();
      }
      break;
    case 11:  // home
      live.cursorRow = 1;
      live.cursorColumn = 1;
      break;
    case 12:  // form feed clears the screen
      clearWholeScreen();
      break;
    case 13:
      endLine();
      break;
    case 28:
      cursorRight();
      break;
    case 29:
      // Stops at the left edge, while code 28 wraps at the right one.
      if (live.cursorColumn > 1) --live.cursorColumn;
      break;
    case 30:
      if (live.cursorRow > 1) --live.cursorRow;
      break;
    case 31:
      // Unlike a line feed, this can reach row 25 and does not scroll.
      if (live.cursorRow < kScreenRows) ++live.cursorRow;
      break;
    default:
      break;
  }
}

void writeBytes(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (isControlCode(byte)) {
      controlCode(byte);
    } else {
      drawGlyph(byte);
      cursorRight();
    }
  }
}

}  // namespace

void setTextWidth(float width) {
  const long columns = wholeNumber(width, 0);
  if (columns != 40 && columns != 80) stopWithError(kErrorIllegalArgument, kAtSetScreenMode);
  if (live.textWidth == 80) return;
  live.textWidth = 80;
  clearWholeScreen();
}

// A repeated call resets the foreground to 15 but keeps the picture and the background; the screen
// is cleared only on entering graphics.
void setScreenMode(float mode) {
  if (wholeNumber(mode, -1) != kGraphicsMode) {
    stopWithError(kErrorIllegalArgument, kAtSetScreenMode);
  }
  live.foreground = 15;
  if (live.graphics) return;
  {
    std::lock_guard lock(liveMutex);
    live.graphics = true;
    live.background = 0;
    markWholeScreen();
  }
  clearWholeScreen();
}

// The masks wrap numbers out of range: foreground 17 becomes 1, background 64 becomes 0. A new
// background alters no stored pixel, yet value-0 pixels everywhere show it, so the whole screen is
// marked.
void setColours(float foreground, float background) {
  live.foreground = static_cast<int>(wholeNumber(foreground, 0) & 15);
  const auto colour = static_cast<int>(wholeNumber(background, 0) & 63);
  if (colour == live.background) return;  // the foreground value alone shows nothing yet
  {
    std::lock_guard lock(liveMutex);
    live.background = colour;
    markWholeScreen();
  }
  changed();
}

void clearScreen() {
  clearWholeScreen();
}

void moveCursor(float row, float column) {
  const long r = wholeNumber(row, 0);
  const long c = wholeNumber(column, 0);
  // The fallback 0 lies outside both ranges, so a value that is not finite is refused here too.
  if (r < 1 || r > kScreenRows || c < 1 || c > kScreenColumns) {
    stopWithError(kErrorIllegalArgument, kAtMoveCursor);
  }
  live.cursorRow = static_cast<int>(r);
  live.cursorColumn = static_cast<int>(c);
}

void writeText(std::string_view bytes) {
  checkBreakRequest();
  if (bytes.empty()) return;
  // At column 76, five bytes still fit (75 + 5 = 80) and six start a new line. Control codes count
  // as bytes here. More than 80 bytes start a new line even from column 1, then wrap.
  if (live.cursorColumn - 1 + static_cast<long>(bytes.size()) > kScreenColumns) endLine();
  writeBytes(bytes);
}

void writeTextUnfitted(std::string_view bytes) {
  writeBytes(bytes);
}

void endLine() {
  live.cursorColumn = 1;
  if (live.cursorRow < kLastScrollingRow) {
    ++live.cursorRow;
    return;
  }
  live.cursorRow = kLastScrollingRow;
  scrollUp();
}

void hideKeyLine() {
  host().keyLineHidden();
}

// Row and column count from 1 and are not checked. The next drawGlyph on the cell clears its
// inverted flag.
void invertCell(int row, int column) {
  {
    std::lock_guard lock(liveMutex);
    for (int line = 0; line < kGlyphHeight; ++line) {
      std::uint8_t* pixel =
          &live.pixels[(row - 1) * kGlyphHeight + line][(column - 1) * kGlyphWidth];
      for (int x = 0; x < kGlyphWidth; ++x) pixel[x] = static_cast<std::uint8_t>(15 - pixel[x]);
    }
    Cell& cell = live.cells[row - 1][column - 1];
    cell.inverted = !cell.inverted;
    markChanged(row, column);
  }
  changed();
}

void setForegroundValue(int value) {
  live.foreground = value & 15;
}

const Display& display() {
  return live;
}

bool ChangedCells::empty() const {
  for (const Columns& columns : rows) {
    if (!columns.empty()) return false;
  }
  return true;
}

CellRect ChangedCells::bounds() const {
  // Starts inside out so that the first changed row sets each side; without changes it stays
  // empty. Row 3 columns 5-9 and row 7 columns 2-4 give rows 3-7, columns 2-9.
  CellRect around{kScreenRows + 1, kScreenColumns + 1, 0, 0};
  for (int row = 1; row <= kScreenRows; ++row) {
    const Columns& columns = rows[row - 1];
    if (columns.empty()) continue;
    around.top = std::min(around.top, row);
    around.bottom = row;
    around.left = std::min(around.left, columns.left);
    around.right = std::max(around.right, columns.right);
  }
  return around.empty() ? CellRect{} : around;
}

// Taking and emptying the record under one lock leaves later changes for the next call. Skipped
// rows keep what `shown` held, so pass the same Display each time.
ChangedCells takeChangedPicture(Display& shown) {
  std::lock_guard lock(liveMutex);
  const ChangedCells taken = changedCells;
  changedCells = ChangedCells{};
  shown.graphics = live.graphics;
  shown.background = live.background;
  for (int row = 0; row < kScreenRows; ++row) {
    if (taken.rows[row].empty()) continue;
    std::memcpy(shown.pixels[row * kGlyphHeight], live.pixels[row * kGlyphHeight],
                sizeof live.pixels[0] * kGlyphHeight);
    std::memcpy(shown.cells[row], live.cells[row], sizeof live.cells[0]);
  }
  return taken;
}

std::uint32_t egaColour(int colourNumber) {
  // Each channel adds 0xAA for its low bit and 0x55 for its high one: colour 20 (bits 2 and 4)
  // gives 0xAA5500.
  auto level = [colourNumber](int twoThirdsBit, int oneThirdBit) {
    return static_cast<std::uint32_t>(((colourNumber >> twoThirdsBit) & 1) * 0xAA +
                                      ((colourNumber >> oneThirdBit) & 1) * 0x55);
  };
  return level(2, 5) << 16 | level(1, 4) << 8 | level(0, 3);
}

std::uint32_t pixelColour(const Display& shown, int value) {
  return egaColour(value == 0 ? shown.background : kDefaultPalette[value & 15]);
}

// `rgb` must have room for 640 * 350 = 224000 values.
void renderPicture(const Display& shown, std::uint32_t* rgb) {
  std::uint32_t colours[16];
  for (int value = 0; value < 16; ++value) colours[value] = pixelColour(shown, value);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) *rgb++ = colours[shown.pixels[y][x] & 15];
  }
}

std::string rowText(const Display& shown, int row) {
  std::string text;
  text.reserve(kScreenColumns);
  for (const Cell& cell : shown.cells[row - 1]) {
    text += cell.written ? static_cast<char>(cell.byte) : ' ';
  }
  return text;
}

// Rows are searched one by one, so text wrapped across two rows is not found.
bool screenShows(const Display& shown, std::string_view bytes) {
  for (int row = 1; row <= kScreenRows; ++row) {
    if (rowText(shown, row).find(bytes) != std::string::npos) return true;
  }
  return false;
}

void restoreStartDisplay() {
  {
    std::lock_guard lock(liveMutex);
    // Copied before the clearing below, which would otherwise wipe the final picture.
    beforeEnding = live;
    if (live.graphics) {
      live.graphics = false;
      clearRows(1, kScreenRows);
    }
    live.background = 0;
    markWholeScreen();
  }
  live.foreground = 7;
  changed();
}

const Display& displayBeforeEnding() {
  return beforeEnding;
}

// Does not notify the host; the full mark makes its next take copy everything.
void resetScreen() {
  std::lock_guard lock(liveMutex);
  live = Display{};
  beforeEnding = Display{};
  markWholeScreen();
}

}  // namespace vurek
