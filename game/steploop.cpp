// The step loop and the steering keys.
//
// One pass of the loop is one step of the snake: re-arm the keys, move the head, leave at a
// wall, eat, erase and draw, then burn stepDelay pacing passes. The steering handlers run at the
// checkpoints between these steps, so a turn can fall between two of the direction tests.
#include <cstdint>

#include "console/ending.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "game/game.h"
#include "game/state.h"
#include "game/step.h"

namespace vurek {

namespace {

// The pacing loop's counter, its limit and its scratch value. Nothing reads the scratch value
// and nothing but the loop reads the counter; they are volatile so that every pass really does
// its work.
volatile float paceCount;
volatile float paceLimit;
volatile float paceScratch;
// The operands of the scratch computation, read at every pass.
volatile std::int16_t paceTerms[3] = {6145, 4645, 1145};

// 6145 + 4645 - 1145 in 16-bit integer arithmetic: 9645.
std::int16_t paceSum() {
  return static_cast<std::int16_t>(paceTerms[0] + paceTerms[1] - paceTerms[2]);
}

}  // namespace

// clang-format off
void runStepLoop() {
  for (;;) {
    step(); hideKeyLine();
    step(); enableKeyTrap(kKeyUp);
    step(); enableKeyTrap(kKeyLeft);
    step(); enableKeyTrap(kKeyRight);
    step(); enableKeyTrap(kKeyDown);
    step(); enableKeyTrap(kKeyF10);
    step(); setKeyHandler(kKeyDown, steerDown);
    step(); setKeyHandler(kKeyLeft, steerLeft);
    step(); setKeyHandler(kKeyRight, steerRight);
    step(); setKeyHandler(kKeyUp, steerUp);
    step(); setKeyHandler(kKeyF10, endOnF10);
    step(); if (direction == 1) { step(); headRow = headRow - 1; }
    step(); if (direction == 2) { step(); headRow = headRow + 1; }
    step(); if (direction == 3) { step(); headCol = headCol - 1; }
    step(); if (direction == 4) { step(); headCol = headCol + 1; }
    step(); if (headCol == 2) return;    // the head has reached a wall: game over
    step(); if (headCol == 79) return;
    step(); if (headRow == 1) return;
    step(); if (headRow == 22) return;
    step(); checkRabbit();
    step(); moveTail();
    step(); recordHead();
    step(); paceCount = 1; paceLimit = stepDelay;   // the limit and the step 1 are fixed here
    while (paceCount <= paceLimit) {
      step(); paceScratch = paceSum();
      step(); paceCount = paceCount + 1;             // and the test against the limit
    }
    step(); continue;                                // back to the first step
  }
}

void steerUp() {
  step(); direction = 1;
  step(); returnFromKeyHandler();
}

void steerLeft() {
  step(); direction = 3;
  step(); returnFromKeyHandler();
}

void steerRight() {
  step(); direction = 4;
  step(); returnFromKeyHandler();
}

void steerDown() {
  step(); direction = 2;
  step(); returnFromKeyHandler();
}

void endOnF10() {
  step(); endProgram(0);
}
// clang-format on

}  // namespace vurek
