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
constexpr auto kBeatenMeanwhile = cp866(" ПОКА ВЫ ИГРАЛИ, ДРУГАЯ ИГРА ПОБИЛА ЕГО:");

// Where the line about a record beaten meanwhile stands, and the most it may hold: it ends at
// the row's end.
constexpr int kBeatenRow = 12;
constexpr int kBeatenColumn = 12;
constexpr std::size_t kBeatenRoom = kScreenColumns - kBeatenColumn + 1;

}  // namespace

// Part of the save's last step (it adds no step of its own): the new record announced on rows 10
// and 11 was not stored, and this says why, in the announcement's colours.
void showRecordBeatenMeanwhile(float storedScore, const std::string& storedHolder) {
  std::string line(kBeatenMeanwhile.view());
  line += formatNumber(storedScore);
  line += kScoredBy.view();
  line += storedHolder;
  if (line.size() > kBeatenRoom) line.resize(kBeatenRoom);
  moveCursor(kBeatenRow, kBeatenColumn);
  setColours(5, 0);
  writeText(line);
  endLine();
}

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
  announceKeyWait(KeyWait::kAnyKey);
  for (;;) {
    step(); if (!pollKey().empty()) break;  // the key itself is not used
  }
  step(); return;
  // clang-format on
}

}  // namespace vurek
