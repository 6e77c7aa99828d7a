// Program start and the game cycle: the state, the text width and the random generator are
// prepared once per run, then the four screens follow each other without end.
#include <cstdint>

#include "console/bits.h"
#include "console/clock.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/witness.h"
#include "game/game.h"
#include "game/state.h"
#include "game/step.h"

namespace vurek {

std::uint32_t seedFromTimerTicks(std::uint32_t ticks) {
  // The time of day in seconds, in whole timer ticks, rounded to single precision: its bit
  // pattern is the seed.
  const float seconds = static_cast<float>(static_cast<double>(ticks) * kSecondsPerTimerTick);
  return bitCast<std::uint32_t>(seconds);
}

void runGame() {
  // clang-format off
  step(); resetGameState(); reportGameValues(writeGameValues);  // the report adds no checkpoint
  step(); setTextWidth(80);
  step(); randomState = seedFromTimerTicks(timerTicksSinceMidnight());
  for (;;) {
    // The restart point.
    step(); setScreenMode(9);
    step(); setColours(1, 15);
    step(); clearScreen();
    step(); showTitle();
    step(); showBriefing();
    step(); drawPlayfield();
    step(); startSnake();
    announceKeyWait(KeyWait::kPlay);
    step(); runStepLoop();
    announceKeyWait(KeyWait::kNothing);  // the head has reached a wall: play is over
    step(); showResults();
    step(); continue;  // back to the restart point
  }
  // clang-format on
}

}  // namespace vurek
