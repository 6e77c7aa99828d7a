#pragma once
// The game-wide state. Every value lives for the whole run and belongs to the game as a whole;
// every number is single precision and every text a code page 866 byte string.
#include <cstdint>
#include <string>

namespace vurek {

constexpr int kRingSize = 1001;  // entries 0 to 1000; the ring uses 0 to 999

extern float rowRing[kRingSize];  // row of each recorded head position
extern float colRing[kRingSize];  // column of each recorded head position
extern float headIndex;           // ring index of the newest body cell
extern float tailIndex;           // ring index just behind the oldest body cell
extern float headRow;             // the head's cell
extern float headCol;
extern float direction;    // 1 up, 2 down, 3 left, 4 right
extern float growPending;  // steps left during which the tail is not erased
extern float score;        // rabbits eaten in the current game
extern float rabbitRow;    // the rabbit's cell
extern float rabbitCol;
extern float playerClass;         // class chosen on the briefing screen, 0 to 9
extern float stepDelay;           // busy-loop passes per step
extern float recordScore;         // best score read from the record file
extern std::string recordHolder;  // name stored with the best score
extern std::string playerName;    // name typed at the end of a game
extern std::string keyText;       // the key read on the briefing screen

// The random generator's 32-bit state.
extern std::uint32_t randomState;

// Every number 0, every text empty.
void resetGameState();

// The game's values a recording checks (see reportGameValues), appended to `out`: the numbers'
// single-precision bit patterns and the random state, four bytes each, little-endian, then each
// text's length in four bytes and its bytes. The ring is left out: its entries follow from the
// head's positions, which are in.
void writeGameValues(std::string& out);

}  // namespace vurek
