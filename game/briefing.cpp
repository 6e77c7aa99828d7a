// The briefing screen: the rules, the control keys and the class prompt; one key gives the class
// and with it the pace of play.
#include "console/keyboard.h"
#include "console/screen.h"
#include "game/cp866text.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"
#include "game/step.h"

namespace vurek {

namespace {

constexpr auto kClassPrompt = cp866("ВАШ КЛАСС (1-9)--> ");
constexpr auto kBeginnersHint = cp866("(9-Начальный)");
constexpr auto kRules1 = cp866("Ваша задача направить вурека на кролика.");
constexpr auto kRules2 = cp866("Иногда,когда кролик напрыгивает на вашего вурека,");
constexpr auto kRules3 = cp866("Вы должны запомнить это место,так как потом кролик спрячется");
constexpr auto kRules4 = cp866("и Вам будет трудно его найти.");
constexpr auto kRules5 = cp866("При наезде на борт,игра заканчивается...");
constexpr auto kKeysTitle = cp866("КЛАВИШИ УПРАВЛЕНИЯ:");
// The keypad keys that carry the arrows: 6 right, 4 left, 8 up, 2 down.
constexpr auto kKeyLegend = cp866("6 ▶    4 ◀    8 ↑    2 ↓");

static_assert(kClassPrompt.size == 19 && kBeginnersHint.size == 13 && kRules1.size == 40 &&
              kRules2.size == 49 && kRules3.size == 60 && kRules4.size == 29 &&
              kRules5.size == 40 && kKeysTitle.size == 19 && kKeyLegend.size == 24);

}  // namespace

void showBriefing() {
  // clang-format off
  step(); setColours(1, 15);
  step(); clearScreen();
  step(); moveCursor(23, 23);
  step(); writeText(kClassPrompt); endLine();
  step(); moveCursor(24, 23);
  step(); writeText(kBeginnersHint); endLine();  // on row 24: the screen scrolls up one row
  step(); moveCursor(5, 5);
  step(); writeText(kRules1); endLine();
  step(); moveCursor(6, 5);
  step(); writeText(kRules2); endLine();
  step(); moveCursor(7, 5);
  step(); writeText(kRules3); endLine();
  step(); moveCursor(8, 5);
  step(); writeText(kRules4); endLine();
  step(); moveCursor(9, 5);
  step(); writeText(kRules5); endLine();
  step(); moveCursor(11, 5);
  step(); writeText(kKeysTitle); endLine();
  step(); moveCursor(12, 5);
  step(); writeText(kKeyLegend); endLine();
  announceKeyWait(KeyWait::kClass);
  do {
    step(); keyText = pollKey();
  } while (keyText.empty());
  step(); playerClass = numericValue(keyText);
  step(); stepDelay = playerClass * 10000;
  // clang-format on
}

}  // namespace vurek
