#pragma once
// The game's procedures, screen by screen.
#include <cstdint>
#include <string>

namespace vurek {

// Program start and the endless cycle of screens (cycle.cpp).
void runGame();
// The seed of the random generator from the timer ticks since midnight.
std::uint32_t seedFromTimerTicks(std::uint32_t ticks);

// Title screen (title.cpp): until a key has been taken.
void showTitle();
// Briefing and class choice (briefing.cpp): sets keyText, playerClass and stepDelay.
void showBriefing();

// Play: the playfield (playfield.cpp), the snake and the rabbit (snake.cpp), the step loop and
// steering (steploop.cpp).
void drawPlayfield();
void startSnake();
void checkRabbit();
void moveTail();
void recordHead();
// 0 <= r < 1: a fraction with 31 significant bits, exact in double precision.
double nextRandom();
void beep();
void runStepLoop();
void steerUp();
void steerLeft();
void steerRight();
void steerDown();
void endOnF10();

// Results screen (results.cpp) and the record file with the name entry (record.cpp).
void showResults();
void openRecordFile();
void readRecordLines();
void closeRecordFile();
void writeRecordFile(const std::string& name, float number);
std::string askName(const std::string& prompt);
// Under the announcement of a new record that another game's record, stored meanwhile and at
// least as good, has kept from being saved: that record's score and holder, on one row.
void showRecordBeatenMeanwhile(float storedScore, const std::string& storedHolder);

}  // namespace vurek
