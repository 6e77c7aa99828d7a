// The briefing screen and the class choice.
#include "console/keyboard.h"
#include "game/game.h"
#include "game/state.h"
#include "game/step.h"

namespace vurek {

void showBriefing() {
  // Not drawn yet: one key gives the class.
  do {
    step(); keyText = pollKey();
  } while (keyText.empty());
  step(); playerClass = (keyText[0] >= '0' && keyText[0] <= '9') ? static_cast<float>(keyText[0] - '0') : 0;
  step(); stepDelay = playerClass * 10000;
}

}  // namespace vurek
