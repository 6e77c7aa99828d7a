// The title screen: the banner redrawn in a cycle of colours, two credit lines and a blinking
// prompt, pass after pass, until a key is waiting at the end of a pass.
#include "console/keyboard.h"
#include "console/screen.h"
#include "game/cp866text.h"
#include "game/game.h"
#include "game/step.h"

namespace vurek {

namespace {

// ВУРЕК in block letters, four rows of 29 cells from row 6, column 25.
constexpr auto kBanner1 = cp866("████  █   █ ████  █████ █  █ ");
constexpr auto kBanner2 = cp866("█   █ █   █ █   █ ████  ███  ");
constexpr auto kBanner3 = cp866("████   ████ ████  █     █  █ ");
constexpr auto kBanner4 = cp866("█████ ████  █     █████ █   █");
constexpr auto kCredit1 = cp866("Игра про вурека и кроликов");
constexpr auto kCredit2 = cp866("Стрелки ведут вурека к кроликам. Удачи");
constexpr auto kPrompt = cp866("      НАЖМИ ЛЮБУЮ КЛАВИШУ");
constexpr auto kPromptEraser = cp866("                           ");

static_assert(kBanner1.size == 29 && kBanner2.size == 29 && kBanner3.size == 29 &&
              kBanner4.size == 29);
static_assert(kCredit1.size <= 57 && kCredit2.size <= 57);
static_assert(kPrompt.size == 25 && kPromptEraser.size == 27);

// Four texts: the banner, top row first, in the colours in force.
void drawBanner() {
  // clang-format off
  step(); moveCursor(6, 25);
  step(); writeText(kBanner1); endLine();
  step(); moveCursor(7, 25);
  step(); writeText(kBanner2); endLine();
  step(); moveCursor(8, 25);
  step(); writeText(kBanner3); endLine();
  step(); moveCursor(9, 25);
  step(); writeText(kBanner4); endLine();
  // clang-format on
}

}  // namespace

void showTitle() {
  announceKeyWait(KeyWait::kAnyKey);  // a key pressed at any time ends the title at its pass's end
  // clang-format off
  for (;;) {
    step(); setColours(1, 15);
    drawBanner();
    step(); setColours(4, 15);
    step(); moveCursor(14, 24);
    step(); writeText(kCredit1); endLine();
    step(); moveCursor(15, 24);
    step(); writeText(kCredit2); endLine();
    step(); setColours(12, 15);
    step(); moveCursor(17, 24);
    step(); writeText(kPrompt); endLine();
    drawBanner();
    step(); setColours(8, 15);
    drawBanner();
    step(); setColours(9, 15);
    drawBanner();
    step(); setColours(10, 15);
    drawBanner();
    step(); setColours(11, 15);
    drawBanner();
    step(); setColours(14, 15);
    drawBanner();
    step(); setColours(15, 15);
    drawBanner();
    step(); setColours(4, 15);
    drawBanner();
    step(); moveCursor(17, 24);
    step(); writeText(kPromptEraser); endLine();
    step(); if (!pollKey().empty()) return;  // the key is thrown away
  }
  // clang-format on
}

}  // namespace vurek
