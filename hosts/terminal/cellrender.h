#pragma once
// The text screen in a terminal: the display's cells as characters with their colours, sent as
// the escape sequences that change only the cells that differ from the last frame.
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"
#include "hosts/terminal/charset.h"
#include "hosts/terminal/terminfo.h"

namespace vurek {

enum class ColourDepth {
  kPalette256,  // the nearest of the 256-colour palette's cube and grey ramp
  kTrueColour,  // 24-bit colour
  kColours16,   // the nearest of the 16 standard colours
  kColours8,    // the same, bright foregrounds by bold, bright backgrounds as their dark colour
  kNoColour,    // the glyphs alone; an inverted cell in inverse video
};

// The colour depth for a terminal whose entry has `colours` colours (and the RGB flag `rgb`),
// with COLORTERM and STY (set inside GNU screen) as given (null when unset): 24-bit with RGB, or
// with COLORTERM truecolor or 24bit where the entry has 256 colours and no GNU screen is between;
// else the 256-colour palette, 16, 8 or no colours by the entry's count.
ColourDepth colourDepthFor(int colours, bool rgb, const char* colorterm, const char* sty);
// The same for a terminal of 256 colours outside GNU screen.
inline ColourDepth colourDepthFor(const char* colorterm) {
  return colourDepthFor(256, false, colorterm, nullptr);
}
// The 256-colour palette's entry (16-255) nearest to a colour 0xRRGGBB.
int nearestPaletteEntry(std::uint32_t rgb);
// The nearest of the 16 standard colours (in their SGR order: black, red, green, yellow, blue,
// magenta, cyan, white, then the bright ones), by the distance of the red, green and blue
// values, the lower number where two are as near.
int nearestStandardColour(std::uint32_t rgb);

// What one cell shows: a code page 866 byte (or 0 for none, a blank) with the colour of its
// glyph and of the rest of the cell. A cell whose glyph has no pixels carries only the second
// colour, one whose glyph fills it only the first, so that cells that look alike compare alike.
struct CellLook {
  std::uint8_t byte = 0;
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  bool inverted = false;  // written inverted (the name entry's cursor)
  bool operator==(const CellLook&) const = default;
};
CellLook cellLook(const Display& shown, int row, int column);

class CellRenderer {
 public:
  explicit CellRenderer(ColourDepth depth);
  // For a terminal of `profile` whose characters are in `charset`.
  CellRenderer(ColourDepth depth, const TerminalProfile& profile, const CellCharset& charset);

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
  void colours(std::string& out, std::uint32_t foreground, std::uint32_t background, bool inverted);
  void colourCode(std::string& out, bool isForeground, std::uint32_t rgb) const;
  void attributes(std::string& out, int foreground, int background, bool bold, bool inverse);
  void moveTo(std::string& out, int row, int column);
  void glyph(std::string& out, std::uint8_t byte);
  void resetState();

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
  // The same for the 16, 8 and no-colour depths: SGR colour numbers, bold, inverse video.
  int sgrForeground_ = -1;
  int sgrBackground_ = -1;
  int bold_ = -1;
  int inverse_ = -1;
  int inverted_ = -1;         // the inversion of the colours last set (the RGB ones are above)
  bool lineDrawing_ = false;  // the terminal's line-drawing set is in force
  TerminalProfile profile_;
  CellCharset charset_;
};

}  // namespace vurek
