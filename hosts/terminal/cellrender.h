#pragma once
// The text screen in a terminal: the display's cells as characters with their colours, sent as
// the escape sequences that change only the cells that differ from the last frame.
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"

namespace vurek {

enum class ColourDepth {
  kPalette256,  // the nearest of the 256-colour palette's cube and grey ramp
  kTrueColour,  // 24-bit colour
};

// 24-bit colour when COLORTERM (the value given, or null) says the terminal has it.
ColourDepth colourDepthFor(const char* colorterm);
// The 256-colour palette's entry (16-255) nearest to a colour 0xRRGGBB.
int nearestPaletteEntry(std::uint32_t rgb);

// What one cell shows: a code page 866 byte (or 0 for none, a blank) with the colour of its
// glyph and of the rest of the cell. A cell whose glyph has no pixels carries only the second
// colour, one whose glyph fills it only the first, so that cells that look alike compare alike.
struct CellLook {
  std::uint8_t byte = 0;
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  bool operator==(const CellLook&) const = default;
};
CellLook cellLook(const Display& shown, int row, int column);

class CellRenderer {
 public:
  explicit CellRenderer(ColourDepth depth);

  // The terminal's size in cells; the next frame draws everything anew.
  void setTerminalSize(int rows, int columns);
  // Makes the next frame draw everything (the terminal's contents are not known).
  void redrawAll() { full_ = true; }
  // Whether the terminal has room for the 80 x 25 cells.
  bool fits() const { return rows_ >= kScreenRows && columns_ >= kScreenColumns; }

  // The bytes that bring the terminal from the last frame to `shown`: "" when nothing it shows
  // changed. In a terminal too small, a one-line request for a larger one (once per size).
  std::string frame(const Display& shown);
  // The same when only the cells in `changed` can differ from the last frame.
  std::string frame(const Display& shown, const ChangedCells& changed);

  // The line shown in a terminal smaller than 80 x 25.
  static std::string tooSmallMessage(int rows, int columns);

 private:
  void colours(std::string& out, std::uint32_t foreground, std::uint32_t background);
  void colourCode(std::string& out, bool isForeground, std::uint32_t rgb) const;
  void moveTo(std::string& out, int row, int column);

  ColourDepth depth_;
  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  int top_ = 0;  // the terminal row and column (from 0) of cell (1, 1)
  int left_ = 0;
  bool full_ = true;
  std::uint32_t border_ = 0;
  std::vector<CellLook> last_;
  // The terminal's state as the bytes sent leave it; -1 where it is not known.
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
  std::int64_t foreground_ = -1;
  std::int64_t background_ = -1;
  std::string utf8_[256];  // each byte's character
};

}  // namespace vurek
