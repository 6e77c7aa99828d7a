// The title screen.
#include "console/keyboard.h"
#include "game/game.h"
#include "game/step.h"

namespace vurek {

void showTitle() {
  // Not drawn yet: waits for one key.
  for (;;) {
    step(); if (!pollKey().empty()) return;
  }
}

}  // namespace vurek
