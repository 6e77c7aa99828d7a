#pragma once
// Game code is a list of elementary steps, and the event checkpoint runs before each of them:
// a test, an assignment, a cursor placement, a write with its line end, a colour setting, a
// clearing, a sound, a loop increment and test. Every step of the game therefore reads
//
//     step(); <the step>;
//
// and a test with the assignment it guards is two steps:
//
//     step(); if (direction == 1) { step(); headRow = headRow - 1; }
#include "console/keyboard.h"

namespace vurek {

// The event checkpoint before one elementary step.
inline void step() {
  eventCheckpoint();
}

}  // namespace vurek
