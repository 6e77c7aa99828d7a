// Small programs run in the window for its tests and benchmarks: `window_probe PROGRAM
// [window options]`.
//   beep N   queue N tones of the eating beep at once, then end (the ending waits for them)
//   still    poll the keyboard for ever on an unchanging picture; F10 or closing ends it
//   steps    a class-5 step loop like the game's: steering keys, a head moving round the
//            screen, 50000 pacing passes a step; F10 or closing ends it
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/ending.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "game/step.h"
#include "hosts/window/window.h"

// clang-format off
namespace {

using namespace vurek;

int beeps = 1;
float direction = 4;
float row = 10, column = 20;

void beepProgram() {
  step(); setScreenMode(9);
  step(); setColours(1, 15);
  step(); clearScreen();
  for (int i = 0; i < beeps; ++i) {
    step(); vurek::queueTone(vurek::kBeepDivisor, vurek::kBeepCounts);
  }
  step(); vurek::endProgram(0);
}

void endNow() {
  step(); vurek::endProgram(0);
}

void stillProgram() {
  step(); setScreenMode(9);
  step(); setColours(1, 15);
  step(); clearScreen();
  step(); enableKeyTrap(10);
  step(); setKeyHandler(10, endNow);
  for (;;) {
    step(); (void)pollKey();
  }
}

void up() { step(); direction = 1; step(); returnFromKeyHandler(); }
void down() { step(); direction = 2; step(); returnFromKeyHandler(); }
void left() { step(); direction = 3; step(); returnFromKeyHandler(); }
void right() { step(); direction = 4; step(); returnFromKeyHandler(); }

void stepsProgram() {
  step(); setScreenMode(9);
  step(); setColours(1, 2);
  step(); clearScreen();
  for (;;) {
    step(); hideKeyLine();
    step(); enableKeyTrap(11);
    step(); enableKeyTrap(12);
    step(); enableKeyTrap(13);
    step(); enableKeyTrap(14);
    step(); enableKeyTrap(10);
    step(); setKeyHandler(14, down);
    step(); setKeyHandler(12, left);
    step(); setKeyHandler(13, right);
    step(); setKeyHandler(11, up);
    step(); setKeyHandler(10, endNow);
    step(); moveCursor(row, column);
    step(); writeText(" "); endLine();
    step(); if (direction == 1) { step(); row = row - 1; }
    step(); if (direction == 2) { step(); row = row + 1; }
    step(); if (direction == 3) { step(); column = column - 1; }
    step(); if (direction == 4) { step(); column = column + 1; }
    // Round the edges instead of dying on them.
    step(); if (column == 80) { step(); column = 1; }
    step(); if (column == 0) { step(); column = 79; }
    step(); if (row == 24) { step(); row = 1; }
    step(); if (row == 0) { step(); row = 23; }
    step(); moveCursor(row, column);
    step(); writeText("O"); endLine();
    float pace = 1;
    for (;;) {
      step(); if (!(pace <= 50000)) break;
      step(); volatile float scratch = 6145 + 4645 - 1145; (void)scratch;
      pace = pace + 1;
    }
  }
}

}  // namespace
// clang-format on

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_probe beep N|still|steps [window options]\n");
    return 2;
  }
  const std::string program = argv[1];
  int first = 2;
  void (*run)() = nullptr;
  if (program == "beep" && argc >= 3) {
    beeps = std::atoi(argv[2]);
    first = 3;
    run = beepProgram;
  } else if (program == "still") {
    run = stillProgram;
  } else if (program == "steps") {
    run = stepsProgram;
  } else {
    std::fprintf(stderr, "window_probe: unknown program %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> arguments(argv + first, argv + argc);
  vurek::Options options;
  std::string error;
  if (!vurek::parseOptions(arguments, options, error)) {
    std::fprintf(stderr, "window_probe: %s\n", error.c_str());
    return 2;
  }
  return vurek::runWindowWith(options, run);
}
