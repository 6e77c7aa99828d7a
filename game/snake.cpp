// The snake's body, the rabbit, eating and the random numbers that place the rabbit.
//
// The body is a ring of the cells the head has been drawn on: the entries after tailIndex up to
// and including headIndex. Both indices wrap from 1000 to 0 right after their increment, so
// entry 1000 of the rings is never touched.
#include <cmath>
#include <cstdint>
#include <string>

#include "console/screen.h"
#include "console/sound.h"
#include "game/game.h"
#include "game/state.h"
#include "game/step.h"

namespace vurek {

namespace {

const std::string kHead = "O";
const std::string kBlank = " ";
const std::string kRabbit = "\x01";  // the smiling face of the font

constexpr std::uint32_t kRandomMultiplier = 134775813;
constexpr double kTwoTo31 = 2147483648.0;

// A ring index as an array index.
int at(float index) {
  return static_cast<int>(index);
}

}  // namespace

// clang-format off
void startSnake() {
  step(); colRing[0] = 17;
  step(); colRing[1] = 18;
  step(); colRing[2] = 19;
  step(); colRing[3] = 20;
  step(); rowRing[0] = 20;
  step(); rowRing[1] = 20;
  step(); rowRing[2] = 20;
  step(); rowRing[3] = 20;
  step(); headIndex = 3;
  step(); tailIndex = 0;
  step(); score = 0;
  step(); growPending = 0;
  step(); headCol = 20;
  step(); headRow = 10;
  step(); rabbitCol = 40;
  step(); rabbitRow = 15;
  step(); moveCursor(15, 40);
  step(); writeText(kRabbit); endLine();
  step(); direction = 4;
}

void checkRabbit() {
  step(); if (rabbitCol != headCol) return;
  step(); if (rabbitRow != headRow) return;
  step(); beep();
  step(); score = score + 1;
  step(); rabbitCol = static_cast<float>(std::floor(nextRandom() * 55)) + 3;
  step(); rabbitRow = static_cast<float>(std::floor(nextRandom() * 15)) + 3;
  step(); moveCursor(rabbitRow, rabbitCol);
  step(); writeText(kRabbit); endLine();
  step(); growPending = 4;
}

void moveTail() {
  step(); if (!(growPending > 0)) {
    step(); tailIndex = tailIndex + 1;
    step(); if (tailIndex == 1000) { step(); tailIndex = 0; }
    step(); moveCursor(rowRing[at(tailIndex)], colRing[at(tailIndex)]);
    step(); writeText(kBlank); endLine();
  }
  step(); growPending = growPending - 1;
}

void recordHead() {
  step(); headIndex = headIndex + 1;
  step(); if (headIndex == 1000) { step(); headIndex = 0; }
  step(); colRing[at(headIndex)] = headCol;
  step(); rowRing[at(headIndex)] = headRow;
  step(); moveCursor(headRow, headCol);
  step(); writeText(kHead); endLine();
}
// clang-format on

double nextRandom() {
  randomState = randomState * kRandomMultiplier + 1;  // mod 2^32
  // The top 31 bits as a fraction: exact in double, and so are its products with 55 and 15.
  return static_cast<double>(randomState >> 1) / kTwoTo31;
}

void beep() {
  queueTone(kBeepDivisor, kBeepCounts);
}

}  // namespace vurek
