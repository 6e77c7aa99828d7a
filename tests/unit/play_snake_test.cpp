/*
 * Drives the parts of a snake step one at a time on a console and checks game state, screen cells
 * and checkpoint counts after each. The body lives in rowRing and colRing: recordHead advances
 * headIndex and stores the newest cell there, while moveTail advances tailIndex and erases the
 * entry it reaches. checkRabbit links the two through growPending, which holds the tail back after
 * a meal. The state is global, so the tests begin with a reset and only then set the values they
 * need. The last test runs all three in step order past the end of the ring.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "console/clock.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "game/game.h"
#include "game/state.h"
#include "play_screen.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::cellAt;
using testing::kRabbitByte;
using testing::runOnConsole;
using testing::shownByte;

// A fresh game on a drawn playfield.
void newGame() {
  // The order matters: drawPlayfield clears the inside of the field and startSnake draws the
  // rabbit there, so the rabbit has to come last. Tests change positions and indices after this
  // call, since startSnake sets them itself.
  resetGameState();
  setScreenMode(9);
  drawPlayfield();
  startSnake();
}

TEST(Snake, StartSetsTheRingAndDrawsOnlyTheRabbit) {
  EXPECT_EQ(0, runOnConsole([] {
              resetGameState();
              setScreenMode(9);
              drawPlayfield();
              rowRing[4] = 99;  // entries of an earlier game stay
              const std::uint64_t before = checkpointsPassed();
              startSnake();
              EXPECT_EQ(checkpointsPassed() - before, 19u);
              for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(rowRing[i], 20);
                EXPECT_EQ(colRing[i], 17 + i);
              }
              EXPECT_EQ(rowRing[4], 99);
              EXPECT_EQ(headIndex, 3);
              // tailIndex names the entry before the oldest one still to be erased, so the first
              // erasure takes entry 1 and entry 0 is never erased on the first lap.
              EXPECT_EQ(tailIndex, 0);
              EXPECT_EQ(score, 0);
              EXPECT_EQ(growPending, 0);
              EXPECT_EQ(headRow, 10);
              EXPECT_EQ(headCol, 20);
              EXPECT_EQ(rabbitRow, 15);
              EXPECT_EQ(rabbitCol, 40);
              EXPECT_EQ(direction, 4);
              const Display& shown = display();
              EXPECT_EQ(shownByte(shown, 15, 40), kRabbitByte);
              EXPECT_EQ(cellAt(shown, 15, 40).foreground, 1);
              EXPECT_EQ(testing::countOf(shown, kRabbitByte), 1);
              EXPECT_EQ(testing::countOf(shown, 'O'), 0);
            }));
}

// The first two cases show the recurrence: state 0 leads to 1 and state 1 to 134775814, which is
// state * 134775813 + 1 modulo 2^32.
TEST(Random, LinearCongruentialFractionWithThirtyOneBits) {
  struct Case {
    std::uint32_t before;
    std::uint32_t after;
    int times55;  // floor(r * 55)
    int times15;  // floor(r * 15)
  };
  // 0x4D60AE66 leads to the largest value, 1 - 2^-31: in single precision it would round to 1.
  const Case cases[] = {
      {0x00000000u, 0x00000001u, 0, 0},   {0x00000001u, 134775814u, 1, 0},
      {0x26B05733u, 0x00000000u, 0, 0},   {0x4D60AE66u, 0xFFFFFFFFu, 54, 14},
      {0x74110599u, 0xFFFFFFFEu, 54, 14},
  };
  for (const Case& c : cases) {
    randomState = c.before;
    const double r = nextRandom();
    EXPECT_EQ(randomState, c.after);
    // The lowest bit of the state is dropped, so 0xFFFFFFFE and 0xFFFFFFFF give the same fraction,
    // 1 - 2^-31. A double holds it exactly, and times 55 it stays just below 55, so its floor is
    // 54.
    EXPECT_EQ(r, std::ldexp(static_cast<double>(c.after >> 1), -31));
    EXPECT_LT(r, 1.0);
    EXPECT_EQ(std::floor(r * 55), c.times55) << std::hex << c.before;
    EXPECT_EQ(std::floor(r * 15), c.times15) << std::hex << c.before;
  }
}

// A start state and the rabbit it must lead to, at column 3 + floor(r * 55) and row 3 + floor(r *
// 15). The column takes the first draw: 0x4D60AE66 gives 54, so column 57, and the next draw,
// about 0.9686, gives 14, so row 17. Drawn the other way round, the column would be 3 + 53 = 56.
struct Meal {
  std::uint32_t state;
  float rabbitRow;
  float rabbitCol;
};

class Eating : public ::testing::TestWithParam<Meal> {};

// The extreme draws give the corner cells of the rabbit's range, never row 18 or column 58.
INSTANTIATE_TEST_SUITE_P(Draws, Eating,
                         ::testing::Values(Meal{0x4D60AE66u, 17, 57}, Meal{0x26B05733u, 3, 3},
                                           Meal{0x425BB3B4u, 15, 48}));

// The lambda given to runOnConsole captures nothing, so the test parameter reaches it through this
// variable, which must be set before the run.
Meal meal;

TEST_P(Eating, TheHeadOnTheRabbitEatsAndPlacesANewOne) {
  meal = GetParam();
  EXPECT_EQ(0, runOnConsole([] {
              newGame();
              headRow = 15;
              headCol = 40;
              score = 6;
              growPending = 2;  // still growing: the count starts at 4 again
              randomState = meal.state;
              const std::uint64_t before = checkpointsPassed();
              checkRabbit();
              EXPECT_EQ(checkpointsPassed() - before, 9u);
              EXPECT_EQ(score, 7);
              EXPECT_EQ(growPending, 4);
              EXPECT_EQ(rabbitRow, meal.rabbitRow);
              EXPECT_EQ(rabbitCol, meal.rabbitCol);
              const Display& shown = display();
              EXPECT_EQ(shownByte(shown, static_cast<int>(meal.rabbitRow),
                                  static_cast<int>(meal.rabbitCol)),
                        kRabbitByte);
              // The old rabbit is left for the head to cover.
              EXPECT_EQ(shownByte(shown, 15, 40), kRabbitByte);
              EXPECT_EQ(tonesStarted(), 1);
            }));
}

TEST(Eating, ABeepIsTheQueuedToneAndReturnsAtOnce) {
  EXPECT_EQ(0, runOnConsole([] {
              const std::int64_t before = virtualNanos();
              beep();
              beep();
              EXPECT_EQ(virtualNanos(), before);
              // tonesStarted counts both beeps although one is still waiting, so it counts calls
              // to beep and not tones that have begun to sound.
              EXPECT_EQ(tonesStarted(), 2);
              EXPECT_EQ(tonesWaiting(), 1);  // the second waits for the first
            }));
}

// The checkpoint counts show that columns are compared first: at (14, 41) the column differs and
// one checkpoint is enough, while at (16, 40) the column matches and the row needs a second one.
TEST(Eating, AMissComparesAndChangesNothing) {
  struct Miss {
    float headRow;
    float headCol;
    std::uint64_t checkpoints;
  };
  static const Miss misses[] = {{15, 41, 1}, {14, 41, 1}, {16, 40, 2}};
  for (const Miss& miss : misses) {
    static const Miss* current;
    current = &miss;
    EXPECT_EQ(0, runOnConsole([] {
                newGame();
                headRow = current->headRow;
                headCol = current->headCol;
                randomState = 1234;
                const std::uint64_t before = checkpointsPassed();
                checkRabbit();
                EXPECT_EQ(checkpointsPassed() - before, current->checkpoints);
                EXPECT_EQ(score, 0);
                EXPECT_EQ(growPending, 0);
                // An unchanged state proves that a miss draws no random number, so the places of
                // later rabbits depend on the meals and not on the steps between them.
                EXPECT_EQ(randomState, 1234u);
                EXPECT_EQ(rabbitRow, 15);
                EXPECT_EQ(rabbitCol, 40);
                EXPECT_EQ(tonesStarted(), 0);
              }));
  }
}

// One call of moveTail, before and after. growPending drops by one on each call, and the tail
// moves only when the result is negative: 1 becomes 0 and nothing is erased, 0 becomes -1 and the
// tail moves. It is not held at zero, so it keeps falling until the next meal sets it to 4.
struct TailCase {
  float growPending;
  float tailIndex;
  float growAfter;
  float tailAfter;
  bool erases;
  std::uint64_t checkpoints;
};

class Tail : public ::testing::TestWithParam<TailCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, Tail,
    ::testing::Values(TailCase{4, 10, 3, 10, false, 2},  // growing: the tail stays
                      TailCase{1, 10, 0, 10, false, 2},
                      TailCase{0, 10, -1, 11, true, 6},  // erases the entry after tailIndex
                      TailCase{-7, 998, -8, 999, true, 6},
                      TailCase{-7, 999, -8, 0, true, 7}));  // wraps to 0, never 1000

TailCase tailCase;

TEST_P(Tail, ErasesTheOldestCellUnlessGrowing) {
  tailCase = GetParam();
  EXPECT_EQ(
      0, runOnConsole([] {
        newGame();
        // Every entry a cell of its own, drawn as part of the body.
        for (int i = 0; i <= 1000; ++i) {
          // 76 cells to a row, from column 3 to 78, starting in row 2: entry 77 lies at (3, 4) and
          // entry 1000 at (15, 15). No two entries share a cell, so a blank cell points to exactly
          // one entry.
          rowRing[i] = static_cast<float>(2 + i / 76 % 20);
          colRing[i] = static_cast<float>(3 + i % 76);
          moveCursor(rowRing[i], colRing[i]);
          writeText("O");
        }
        growPending = tailCase.growPending;
        tailIndex = tailCase.tailIndex;
        const std::uint64_t before = checkpointsPassed();
        moveTail();
        EXPECT_EQ(checkpointsPassed() - before, tailCase.checkpoints);
        EXPECT_EQ(growPending, tailCase.growAfter);
        EXPECT_EQ(tailIndex, tailCase.tailAfter);
        const Display& shown = display();
        int erased = 0;
        for (int i = 0; i <= 1000; ++i) {
          // An erased cell is a written space, while a cell that was merely cleared reads as 0, so
          // only what moveTail wrote counts here.
          const bool blank =
              shownByte(shown, static_cast<int>(rowRing[i]), static_cast<int>(colRing[i])) == ' ';
          erased += blank;
          if (blank) {
            EXPECT_EQ(i, static_cast<int>(tailCase.tailAfter));
            EXPECT_EQ(cellAt(shown, static_cast<int>(rowRing[i]), static_cast<int>(colRing[i]))
                          .foreground,
                      1);
          }
        }
        EXPECT_EQ(erased, tailCase.erases ? 1 : 0);
      }));
}

// Going from 999 to 0 costs one checkpoint more than a plain advance, 7 instead of 6, just as the
// wrap in moveTail does.
TEST(Head, RecordsAndDrawsTheHeadAndWrapsAtOneThousand) {
  struct Case {
    float indexBefore;
    float indexAfter;
    std::uint64_t checkpoints;
  };
  static const Case cases[] = {{3, 4, 6}, {998, 999, 6}, {999, 0, 7}};
  for (const Case& c : cases) {
    static const Case* current;
    current = &c;
    EXPECT_EQ(0, runOnConsole([] {
                newGame();
                // A marker in the entry past the last one used: if the index reached 1000 before
                // wrapping, the 5 would be overwritten.
                rowRing[1000] = 5;
                colRing[1000] = 5;
                headIndex = current->indexBefore;
                headRow = 12;
                headCol = 33;
                const std::uint64_t before = checkpointsPassed();
                recordHead();
                EXPECT_EQ(checkpointsPassed() - before, current->checkpoints);
                EXPECT_EQ(headIndex, current->indexAfter);
                const int at = static_cast<int>(current->indexAfter);
                EXPECT_EQ(rowRing[at], 12);
                EXPECT_EQ(colRing[at], 33);
                EXPECT_EQ(rowRing[1000], 5);
                EXPECT_EQ(colRing[1000], 5);
                EXPECT_EQ(shownByte(display(), 12, 33), 'O');
                EXPECT_EQ(testing::countOf(display(), 'O'), 1);
              }));
  }
}

// One step of the snake to a new cell, as the step loop does it after its wall tests.
void stepTo(float row, float column) {
  // checkRabbit comes before moveTail so that a meal already holds the tail in the same step.
  // recordHead comes last so that a head entering the cell the tail is leaving is drawn after the
  // erasure and stays visible.
  headRow = row;
  headCol = column;
  checkRabbit();
  moveTail();
  recordHead();
}

TEST(Ring, GrowingPastOneThousandEntriesLeavesTheOverwrittenCellsDrawn) {
  EXPECT_EQ(0, runOnConsole([] {
              newGame();
              rabbitRow = 3;
              rabbitCol = 3;  // out of the way
              // A body of 999 entries, 1 to 999, each its own drawn cell.
              for (int i = 1; i <= 999; ++i) {
                rowRing[i] = static_cast<float>(2 + (i - 1) / 76);
                colRing[i] = static_cast<float>(3 + (i - 1) % 76);
                moveCursor(rowRing[i], colRing[i]);
                writeText("O");
              }
              // The oldest entry is 1, at (2, 3), and the next one recorded is 0. With two growing
              // steps the head takes entries 0 and 1 while the tail stands still, so the position
              // (2, 3) is lost from the ring before moveTail gets to it.
              tailIndex = 0;
              headIndex = 999;
              growPending = 2;
              const float oldestRow = rowRing[1];
              const float oldestCol = colRing[1];

              stepTo(20, 70);  // entry 0, the tail stays
              stepTo(20, 71);  // entry 1: overwrites the oldest cell before it was erased
              EXPECT_EQ(headIndex, 1);
              EXPECT_EQ(rowRing[1], 20);
              EXPECT_EQ(colRing[1], 71);
              stepTo(20, 72);  // growth is over: the tail erases entry 1, the new cell
              EXPECT_EQ(tailIndex, 1);
              const Display& shown = display();
              EXPECT_EQ(shownByte(shown, 20, 71), ' ');
              EXPECT_EQ(shownByte(shown, 20, 72), 'O');
              // The cell entry 1 held before is never erased.
              for (int i = 0; i < 1000; ++i) stepTo(21, static_cast<float>(3 + i % 76));
              EXPECT_EQ(shownByte(shown, static_cast<int>(oldestRow), static_cast<int>(oldestCol)),
                        'O');
              // Entry 1000 is still 0 after more than a full lap by both indices, so they run from
              // 0 to 999 only.
              EXPECT_EQ(rowRing[1000], 0);
              EXPECT_EQ(colRing[1000], 0);
            }));
}

}  // namespace
}  // namespace vurek
