// The results screen.
#include "console/keyboard.h"
#include "game/game.h"
#include "game/step.h"

namespace vurek {

void showResults() {
  // Not drawn yet: waits for one key.
  for (;;) {
    step(); if (!pollKey().empty()) return;
  }
}

}  // namespace vurek
