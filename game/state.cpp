/*
 * Gives the game's global values their storage, clears them in one call and flattens them into a
 * byte string. Numbers, text lengths and the random state all go out through one routine that
 * appends a 32-bit word.
 */
#include "game/state.h"

#include <algorithm>
#include <cstring>

namespace vurek {

float rowRing[kRingSize];
float colRing[kRingSize];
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
  randomState = 0;
}

namespace {

// Shifting the value puts the low byte first on any machine: 0x01020304 goes out as 04 03 02 01.
void appendBits(std::string& out, std::uint32_t bits) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
}

// Copies the bit pattern without converting, so 1.0f becomes 0x3F800000.
void appendNumber(std::string& out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  appendBits(out, bits);
}

void appendText(std::string& out, const std::string& text) {
  appendBits(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

}  // namespace

void writeGameValues(std::string& out) {
  // This order is the format: twelve numbers fill bytes 0 to 47, and the random state follows at
  // 48.
  for (float value : {headIndex, tailIndex, headRow, headCol, direction, growPending, score,
                      rabbitRow, rabbitCol, playerClass, stepDelay, recordScore}) {
    appendNumber(out, value);
  }
  appendBits(out, randomState);
  appendText(out, recordHolder);
  appendText(out, playerName);
  appendText(out, keyText);
}

}  // namespace vurek
