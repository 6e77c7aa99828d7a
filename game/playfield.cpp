// The playfield: the walls of every game.
//
// The bottom wall is written on row 23; its line end on row 24 scrolls the whole screen up one
// row, which is what puts the walls on rows 1 and 22. The side walls are drawn after that scroll.
#include <string>

#include "console/screen.h"
#include "game/game.h"
#include "game/step.h"

namespace vurek {

namespace {

const std::string kWallCell = "\xB2";     // dark shade
const std::string kWallLine(80, '\xB2');  // a full row of it
float wallRow;                            // the side-wall counter

}  // namespace

// clang-format off
void drawPlayfield() {
  step(); setColours(4, 4);
  step(); clearScreen();
  step(); moveCursor(2, 1);
  step(); writeText(kWallLine); endLine();   // wraps to row 3, the line end goes on to row 4
  step(); moveCursor(23, 1);
  step(); writeText(kWallLine); endLine();   // wraps to row 24, the line end scrolls
  step(); wallRow = 1;                       // the limit 22 and the step 1 are fixed here
  while (wallRow <= 22) {
    step(); moveCursor(wallRow, 1);
    step(); writeText(kWallCell);
    step(); moveCursor(wallRow, 2);
    step(); writeText(kWallCell);
    step(); moveCursor(wallRow, 80);
    step(); writeText(kWallCell);            // wraps to column 1 of the next row
    step(); moveCursor(wallRow, 79);
    step(); writeText(kWallCell);
    step(); wallRow = wallRow + 1;           // and the test against the limit
  }
  step(); setColours(1, 2);
}
// clang-format on

}  // namespace vurek
