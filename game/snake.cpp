// The snake's body, the rabbit, eating and the random numbers that place the rabbit.
#include "game/game.h"

namespace vurek {

void startSnake() {}
void checkRabbit() {}
void moveTail() {}
void recordHead() {}
float nextRandom() { return 0; }
void beep() {}

}  // namespace vurek
