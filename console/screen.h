#pragma once
// The text screen: 80 x 25 character cells on the 640 x 350, 16-colour graphics picture, with a
// cursor, a foreground value and a background colour. Arguments are the game's numbers.
#include <cstdint>
#include <string>
#include <string_view>

namespace vurek {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 14;
constexpr int kPictureWidth = kScreenColumns * kGlyphWidth;  // 640
constexpr int kPictureHeight = kScreenRows * kGlyphHeight;   // 350
constexpr int kGraphicsMode = 9;

// The game's screen operations.
void setTextWidth(float width);
void setScreenMode(float mode);
void setColours(float foreground, float background);
void clearScreen();
void moveCursor(float row, float column);
void writeText(std::string_view bytes);
void endLine();
void hideKeyLine();

// Writes at the cursor without first starting a new line when the text does not fit (the error
// report's write).
void writeTextUnfitted(std::string_view bytes);
// Turns every pixel v of a cell into 15 - v (the name entry's cursor mark); twice restores it.
void invertCell(int row, int column);
// Sets the foreground value alone (the error report writes in 15).
void setForegroundValue(int value);

// What a cell was last written with: the byte and the foreground value, or nothing since it was
// cleared or scrolled in; and whether invertCell has turned it over since.
struct Cell {
  std::uint8_t byte = 0;
  std::uint8_t foreground = 0;
  bool written = false;
  bool inverted = false;
};

// Everything the display holds. The game's thread writes the pixels, the cells, the mode and the
// background colour under the display's lock, since a host may take them from its own thread
// (takeChangedPicture); the rest only the game's thread uses.
struct Display {
  bool graphics = false;  // the 16-colour graphics mode, else the text mode the program started in
  int textWidth = 80;
  int foreground = 7;
  int background = 0;  // EGA colour 0-63 shown by every value-0 pixel and the border
  int cursorRow = 1;
  int cursorColumn = 1;
  std::uint8_t pixels[kPictureHeight][kPictureWidth] = {};
  Cell cells[kScreenRows][kScreenColumns] = {};
};

// The display as it stands, for the game's thread (and a host that runs on it).
const Display& display();

// A rectangle of cells: rows and columns from 1, both ends included; empty when nothing is in it.
struct CellRect {
  int top = 1, left = 1, bottom = 0, right = 0;
  bool empty() const { return bottom < top || right < left; }
};

// The cells changed in each row: from column `left` to `right` (from 1) of row i + 1.
struct ChangedCells {
  struct Columns {
    int left = 1, right = 0;
    bool empty() const { return right < left; }
  };
  Columns rows[kScreenRows];

  bool empty() const;
  // The least rectangle around all of them.
  CellRect bounds() const;
};

// For the host that shows the display from a thread of its own: brings `shown` up to date with
// what is seen of the display (the pixels, the cells, the mode and the background colour; not
// the cursor, the foreground value or the text width, which only the game's thread uses) and
// returns the cells changed since the last call: the whole screen at first and after a clear, a
// scroll or a change of the background colour; a glyph written over the same glyph in the same
// colour changes nothing. Copies only the rows that changed, under the display's lock.
ChangedCells takeChangedPicture(Display& shown);

// The bytes a row (1-25) shows, a space for each cell cleared or scrolled in since it was written.
std::string rowText(const Display& shown, int row);
// Whether some row shows these bytes.
bool screenShows(const Display& shown, std::string_view bytes);

// The picture in the colours shown, 0xRRGGBB per pixel, row by row.
void renderPicture(const Display& shown, std::uint32_t* rgb);
// The colour an EGA colour number 0-63 shows; the default palette's value for each pixel value.
std::uint32_t egaColour(int colourNumber);
std::uint32_t pixelColour(const Display& shown, int value);

// The ending's last display step: default palette, back to the start mode (which clears the
// screen). The display as it stood just before is kept in `displayBeforeEnding()`.
void restoreStartDisplay();
const Display& displayBeforeEnding();

void resetScreen();

}  // namespace vurek
