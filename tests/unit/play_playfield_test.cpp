#include <gtest/gtest.h>

#include <string>

#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "game/game.h"
#include "play_screen.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::cellAt;
using testing::kWallByte;
using testing::runOnConsole;

// Rows 1 and 22 are wall from edge to edge, rows 2 to 21 only in columns 1, 2, 79 and 80. Rows 23
// to 25 have none, so (23, 1) is no wall.
bool isWall(int row, int column) {
  return row == 1 || row == 22 || (row < 22 && (column <= 2 || column >= 79));
}

TEST(Playfield, WallsStandOnRowsOneAndTwentyTwoWhateverWasOnTheScreen) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              setColours(7, 5);
              for (int row = 1; row <= 25; ++row) {
                moveCursor(static_cast<float>(row), 1);
                writeText(std::string(79, 'x'));
              }
              const std::uint64_t before = checkpointsPassed();
              drawPlayfield();
              // Six single steps, 22 passes of nine, and the start of the side-wall loop.
              EXPECT_EQ(checkpointsPassed() - before, 6u + 22 * 9 + 1 + 1);

              const Display& shown = display();
              for (int row = 1; row <= 25; ++row) {
                for (int column = 1; column <= 80; ++column) {
                  const Cell& cell = cellAt(shown, row, column);
                  if (isWall(row, column)) {
                    EXPECT_TRUE(cell.written && cell.byte == kWallByte && cell.foreground == 4)
                        << row << "," << column;
                  } else {
                    EXPECT_FALSE(cell.written) << row << "," << column;
                  }
                }
              }
              // The wall cells keep colour 4 while the current foreground is 1, so the play
              // colours must be set after the walls are written.
              EXPECT_EQ(shown.background, 2);
              EXPECT_EQ(shown.foreground, 1);
            }));
}

// Presses F10 at the checkpoint asked for.
TEST(Playfield, ArmedFTenEndsTheDrawingAtTheNextCheckpoint) {
  // From the second game on F10 is trapped while the walls are drawn.
  testing::TestHost host;
  host.onCheckpoint = [] { keyboardPress(kScanF10, 0); };
  EXPECT_EQ(0, runProgram(host, [] {
              setScreenMode(9);
              enableKeyTrap(kKeyF10);
              setKeyHandler(kKeyF10, endOnF10);
              // Halfway through the side walls.
              stopAtCheckpoint(checkpointsPassed() + 7 + 11 * 9);
              drawPlayfield();
              ADD_FAILURE() << "the drawing went on";
            }));
  const Display& shown = displayBeforeEnding();
  EXPECT_EQ(host.checkpointStops, 1);
  EXPECT_EQ(cellAt(shown, 11, 79).byte, kWallByte);
  EXPECT_FALSE(cellAt(shown, 12, 1).written);
  EXPECT_EQ(shown.background, 4);  // the play colours were never set
}

}  // namespace
}  // namespace vurek
