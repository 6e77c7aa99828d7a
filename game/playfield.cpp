// The playfield: the walls of every game.
#include "game/game.h"

namespace vurek {

void drawPlayfield() {}

}  // namespace vurek
