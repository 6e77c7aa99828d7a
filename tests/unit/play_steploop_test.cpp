#include <gtest/gtest.h>

#include <string>

#include "console/clock.h"
#include "console/ending.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "game/game.h"
#include "game/state.h"
#include "play_host.h"
#include "play_screen.h"

namespace vurek {
namespace {

using testing::cellAt;
using testing::kWallByte;
using testing::PlayHost;
using testing::shownByte;

// A fresh game on a drawn playfield with the given class.
float classOfGame = 0;
void newGame() {
  resetGameState();
  setScreenMode(9);
  stepDelay = classOfGame * 10000;
  drawPlayfield();
  startSnake();
}

struct Start {
  float headRow;
  float headCol;
  float direction;
};
Start start;

void playFrom() {
  newGame();
  headRow = start.headRow;
  headCol = start.headCol;
  direction = start.direction;
  runStepLoop();
}

struct WallCase {
  Start start;
  int deadRow;
  int deadCol;
  std::uint64_t checkpoints;  // of the last step, up to the wall test that ends it
};

class Walls : public ::testing::TestWithParam<WallCase> {};

INSTANTIATE_TEST_SUITE_P(
    EachDeadlyLine, Walls,
    ::testing::Values(WallCase{{10, 3, 3}, 10, 2, 10 + 5 + 1},  // column 2, tested first
                      WallCase{{10, 78, 4}, 10, 79, 10 + 5 + 2},
                      WallCase{{2, 40, 1}, 1, 40, 10 + 5 + 3},
                      WallCase{{21, 40, 2}, 22, 40, 10 + 5 + 4}));

TEST_P(Walls, TheHeadOnADeadlyLineEndsPlayBeforeItIsDrawn) {
  const WallCase wall = GetParam();
  start = wall.start;
  PlayHost host;
  static std::uint64_t checkpointsAtReturn;
  EXPECT_EQ(0, runProgram(host, [] {
              playFrom();
              checkpointsAtReturn = checkpointsPassed();
              // The loop returned after its first step: nothing eaten, erased or recorded.
              EXPECT_EQ(headIndex, 3);
              EXPECT_EQ(tailIndex, 0);
              EXPECT_EQ(growPending, 0);
              EXPECT_EQ(score, 0);
              EXPECT_EQ(testing::countOf(display(), 'O'), 0);
              endProgram(0);
            }));
  EXPECT_EQ(host.stepsStarted, 1);
  EXPECT_EQ(checkpointsAtReturn - host.stepStart(), wall.checkpoints);
  EXPECT_EQ(headRow, wall.deadRow);
  EXPECT_EQ(headCol, wall.deadCol);
  const Display& shown = displayBeforeEnding();
  EXPECT_EQ(shownByte(shown, wall.deadRow, wall.deadCol), kWallByte);
  EXPECT_EQ(cellAt(shown, wall.deadRow, wall.deadCol).foreground, 4);
}

TEST(Walls, WallsAreTestedBeforeEating) {
  start = {21, 40, 2};
  PlayHost host;
  EXPECT_EQ(0, runProgram(host, [] {
              newGame();
              rabbitRow = 22;  // cannot happen in play, but shows the order of the tests
              rabbitCol = 40;
              headRow = start.headRow;
              headCol = start.headCol;
              direction = start.direction;
              runStepLoop();
              EXPECT_EQ(score, 0);
              EXPECT_EQ(tonesStarted(), 0);
            }));
}

TEST(StepLoop, EachStepMakesStepDelayPacingPassesOfTwoCheckpoints) {
  for (float playerClassOfGame : {0.0f, 1.0f, 3.0f}) {
    classOfGame = playerClassOfGame;
    start = {10, 30, 4};
    PlayHost host;
    host.endAtStep = 4;
    EXPECT_EQ(0, runProgram(host, playFrom));
    ASSERT_EQ(host.checkpointsOfStep.size(), 3u);
    // hideKeyLine 1, keys and handlers 10, the direction tests 4 + 1, the wall tests 4, the three
    // calls and their steps (a miss 1, an erasure 6, the head 6), the start of the pacing and
    // the way back: 38 besides the passes.
    const std::uint64_t passes = static_cast<std::uint64_t>(classOfGame) * 10000;
    for (std::uint64_t checkpoints : host.checkpointsOfStep) {
      EXPECT_EQ(checkpoints, 38 + 2 * passes) << "class " << classOfGame;
    }
  }
  classOfGame = 0;
}

// Key presses during the first step of the first game: the keys are ordinary until their
// enableKeyTrap has run, and a press between enableKeyTrap and setKeyHandler waits for the
// handler.
TEST(StepLoop, FirstStepArmsTheKeysInOrder) {
  struct Case {
    int offset;
    float rowAfter;
    float colAfter;
    int keysInBuffer;
  };
  // 0: before enableKeyTrap(11); 1: after it; 8: before setKeyHandler(11); 9: after it.
  const Case cases[] = {{0, 10, 21, 1}, {1, 9, 20, 0}, {8, 9, 20, 0}, {9, 9, 20, 0}};
  for (const Case& c : cases) {
    start = {10, 20, 4};
    PlayHost host;
    host.presses = {{1, c.offset, kScanUp}};
    host.endAtStep = 2;
    EXPECT_EQ(0, runProgram(host, playFrom));
    EXPECT_EQ(headRow, c.rowAfter) << "offset " << c.offset;
    EXPECT_EQ(headCol, c.colAfter) << "offset " << c.offset;
    EXPECT_EQ(keysWaiting(), c.keysInBuffer) << "offset " << c.offset;
  }
}

TEST(StepLoop, AStepWithoutMovementComparesRecordsAndDrawsTheSameCellAgain) {
  start = {10, 30, 3};
  PlayHost host;
  // Moving left; right arrives after the test for left has moved the head and before the test
  // for right (offsets 10 to 12 are the first three tests, 13 the move left, 14 the last test).
  host.presses = {{1, 14, kScanRight}};
  host.endAtStep = 2;
  EXPECT_EQ(0, runProgram(host, [] {
              newGame();
              headRow = start.headRow;
              headCol = start.headCol;
              direction = start.direction;
              rabbitRow = 10;  // under the head, as if placed there by the previous step
              rabbitCol = 30;
              runStepLoop();
            }));
  EXPECT_EQ(direction, 4);
  EXPECT_EQ(headRow, 10);
  EXPECT_EQ(headCol, 30);
  EXPECT_EQ(score, 1);  // the same cell is compared again, and the rabbit is eaten now
  EXPECT_EQ(headIndex, 4);
  EXPECT_EQ(rowRing[4], 10);
  EXPECT_EQ(colRing[4], 30);
  EXPECT_EQ(shownByte(displayBeforeEnding(), 10, 30), 'O');
}

TEST(StepLoop, FTenEndsAtTheNextCheckpointAfterTheBeepAndLeavesTheBuffer) {
  start = {15, 39, 4};  // eats the rabbit at (15, 40) in the first step
  PlayHost host;
  host.presses = {{1, 0, 0x2D, 'x'},  // not trapped: into the buffer
                  {1, 0, kScanF10},   // not trapped yet in the first step: into the buffer
                  {2, 0, 0x15, 'y'},
                  {2, 3, kScanF10}};  // trapped: ends the program
  EXPECT_EQ(0, runProgram(host, [] {
              playFrom();
              ADD_FAILURE() << "play went on";
            }));
  EXPECT_EQ(host.stepsStarted, 2);
  EXPECT_EQ(host.checkpointsOfStep.size(), 1u);
  EXPECT_EQ(score, 1);
  ASSERT_EQ(host.tones.size(), 1u);
  EXPECT_EQ(host.tones[0].divisor, 1492);
  EXPECT_EQ(host.tones[0].endNanos - host.tones[0].startNanos,
            144LL * 2048 * 1'000'000'000 / kTimerHz);
  // F10 was pressed while the tone was sounding; the ending waited for it.
  EXPECT_LT(host.lastPressNanos, host.tones[0].endNanos);
  EXPECT_GE(virtualNanos(), host.tones[0].endNanos);
  // The F10 handler ran at the next checkpoint: two checkpoints of its own, nothing more.
  EXPECT_EQ(checkpointsPassed(), host.lastPressCheckpoint + 1);
  // Keys play never read stay in the buffer for whatever runs next.
  EXPECT_EQ(pollKey(), "x");
  EXPECT_EQ(pollKey(), std::string("\0D", 2));
  EXPECT_EQ(pollKey(), "y");
  EXPECT_EQ(pollKey(), "");
  // The second step was cut short before it moved the head.
  EXPECT_EQ(headCol, 40);
}

}  // namespace
}  // namespace vurek
