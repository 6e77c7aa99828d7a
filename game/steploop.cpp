// The step loop and the steering keys.
#include "game/game.h"

namespace vurek {

void runStepLoop() {}
void steerUp() {}
void steerLeft() {}
void steerRight() {}
void steerDown() {}
void endOnF10() {}

}  // namespace vurek
