// The title screen takes exactly one key; the briefing turns the next into the class and the
// pace of play.
#include <gtest/gtest.h>

#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "game/game.h"
#include "game/state.h"
#include "test_host.h"

namespace vurek {
namespace {

struct PressedKey {
  std::uint8_t scanCode;
  int character;
};
PressedKey classKey{};
int keysLeftAfterBriefing = -1;

void titleAndBriefing() {
  resetGameState();
  setScreenMode(9);
  keyboardPress(0x39, ' ');  // taken by the title screen
  keyboardPress(classKey.scanCode, classKey.character);
  keyboardPress(0x1E, 'a');  // stays for later
  showTitle();
  showBriefing();
  keysLeftAfterBriefing = keysWaiting();
}

TEST(Briefing, TheKeyAfterTheTitlesGivesTheClassAndThePace) {
  const struct {
    PressedKey key;
    std::string keyText;
    float playerClass;
    float stepDelay;
  } cases[] = {
      {{0x0A, '9'}, "9", 9, 90000},
      {{0x02, '1'}, "1", 1, 10000},
      {{0x0B, '0'}, "0", 0, 0},
      {{0x1E, 'a'}, "a", 0, 0},
      {{0x39, ' '}, " ", 0, 0},
      {{0x1C, 0x0D}, "\r", 0, 0},
      {{0x0C, '-'}, "-", 0, 0},
      {{0x44, 0}, std::string("\0\x44", 2), 0, 0},  // F10 before the first game
      {{0x48, '8'}, "8", 8, 80000},                 // keypad 8 with Num Lock: a digit
  };
  for (const auto& c : cases) {
    classKey = c.key;
    EXPECT_EQ(testing::runOnConsole(titleAndBriefing), 0);
    EXPECT_EQ(keyText, c.keyText);
    EXPECT_EQ(playerClass, c.playerClass) << c.keyText;
    EXPECT_EQ(stepDelay, c.stepDelay) << c.keyText;
    EXPECT_EQ(keysLeftAfterBriefing, 1);
  }
}

}  // namespace
}  // namespace vurek
