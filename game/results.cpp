// The results screen: the record file is read afresh, the player's name asked, the score shown
// beside the record, and a better score stored as the new record.
#include <string>

#include "console/keyboard.h"
#include "console/numbertext.h"
#include "console/screen.h"
#include "console/witness.h"
#include "game/cp866text.h"
#include "game/game.h"
#include "game/state.h"
#include "game/step.h"

namespace vurek {

namespace {

constexpr auto kNamePrompt = cp866("Ваше имя:");
constexpr auto kYourSnakeAte = cp866("Ваш вурек съел ");
constexpr auto kRabbits = cp866(" кроликов,");
constexpr auto kRecord = cp866("РЕКОРД:");
constexpr auto kScoredBy = cp866("НАБРАЛ: ");
constexpr auto kNewRecordSet = cp866(" УСТАНОВЛЕН НОВЫЙ РЕКОРД:");

}  // namespace

void showResults() {
  // clang-format off
  step(); clearScreen();
  step(); setColours(7, 0);
  step(); clearScreen();
  openRecordFile();
  step(); clearScreen();
  readRecordLines();
  closeRecordFile();
  step(); playerName = askName(std::string(kNamePrompt.view()));
  step(); moveCursor(2, 12);
  step(); setColours(4, 0);
  step(); writeText(kYourSnakeAte); writeText(formatNumber(score)); writeText(kRabbits); writeText(playerName); endLine();
  step(); moveCursor(5, 12);
  step(); setColours(3, 0);
  step(); writeText(kRecord); writeText(formatNumber(recordScore)); endLine();
  step(); moveCursor(6, 12);
  step(); setColours(3, 0);
  step(); writeText(kScoredBy); writeText(recordHolder); endLine();
  step(); if (recordScore < score) {
    step(); moveCursor(10, 12);
    step(); setColours(5, 0);
    step(); writeText(kNewRecordSet); writeText(formatNumber(score)); writeText(kRabbits); endLine();
    step(); moveCursor(11, 12);
    step(); setColours(5, 0);
    step(); writeText(kScoredBy); writeText(playerName); endLine();
    writeRecordFile(playerName, score);
    step(); setColours(7, 0);
  }
  reportGameResult(playerClass, score, playerName, recordScore < score);  // adds no checkpoint
  for (;;) {
    step(); if (!pollKey().empty()) break;  // the key itself is not used
  }
  step(); return;
  // clang-format on
}

}  // namespace vurek
