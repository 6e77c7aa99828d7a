/*
 * Holds the state that the play and results screens share through plain globals, and sets it back
 * to zeros and empty texts.
 */
#include "game/state.h"

#include <algorithm>

namespace vurek {

float rowRing[kRingSize];
float colRing[kRingSize];
// Whole numbers up to 1000 are exact in a float, so the wrap test by equality works.
float headIndex;
float tailIndex;
float headRow;
float headCol;
float direction;
float growPending;
float score;
float rabbitRow;
float rabbitCol;
float playerClass;
float stepDelay;
float recordScore;
std::string recordHolder;
std::string playerName;
std::string keyText;
std::uint32_t randomState;

void resetGameState() {
  std::fill(std::begin(rowRing), std::end(rowRing), 0.0f);
  std::fill(std::begin(colRing), std::end(colRing), 0.0f);
  headIndex = tailIndex = 0;
  headRow = headCol = 0;
  direction = growPending = score = 0;
  rabbitRow = rabbitCol = 0;
  playerClass = stepDelay = recordScore = 0;
  recordHolder.clear();
  playerName.clear();
  keyText.clear();
  // From 0 the next nextRandom call makes the state 1 and returns 0.
  randomState = 0;
}

}  // namespace vurek
