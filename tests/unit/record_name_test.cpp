// The name entry: typing, Backspace, Esc, the 255-character limit, ignored keys, the cursor mark,
// the rules that take the name from the line, and that every name it gives reads back from the
// record file exactly as written.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::kBackspace;
using testing::kEnter;
using testing::kEsc;
using testing::keysTyping;
using testing::RecordFolder;
using testing::TypedKey;

std::string enteredName;
int markedPixelsSeen = -1;  // value-15 pixels of the cursor's cell at the first wait

// Runs the name entry at (1, 1) of a cleared black screen with the given keys.
std::string enterName(std::vector<TypedKey> keys) {
  testing::setPendingKeys(std::move(keys));
  testing::TestHost host;
  markedPixelsSeen = -1;
  host.onAwaitKey = [] {
    if (markedPixelsSeen < 0) {
      markedPixelsSeen = 0;
      const int x = (display().cursorColumn - 1) * kGlyphWidth;
      const int y = (display().cursorRow - 1) * kGlyphHeight;
      for (int dy = 0; dy < kGlyphHeight; ++dy) {
        for (int dx = 0; dx < kGlyphWidth; ++dx)
          markedPixelsSeen += display().pixels[y + dy][x + dx] == 15;
      }
    }
    testing::feedKeys();
  };
  EXPECT_EQ(testing::runOnConsole(
                [] {
                  setScreenMode(9);
                  setColours(7, 0);
                  clearScreen();
                  enteredName = askName("Name:");
                },
                host),
            0);
  return enteredName;
}

// Joins texts (GCC 12 warns falsely about chains of std::string +).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

std::vector<TypedKey> operator+(std::vector<TypedKey> a, const std::vector<TypedKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes a row showed when the program ended, '.' for cells not written, up to its last
// written cell.
std::string row(int r) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c) {
    const Cell& cell = displayBeforeEnding().cells[r - 1][c];
    text += cell.written ? static_cast<char>(cell.byte) : '.';
  }
  const std::size_t end = text.find_last_not_of('.');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

TEST(NameEntry, TypesAfterThePromptAndEndsWithALineEnd) {
  EXPECT_EQ(enterName(keysTyping("ABC") + std::vector{kEnter}), "ABC");
  EXPECT_EQ(row(1), "Name:? ABC");
  EXPECT_EQ(displayBeforeEnding().cursorRow, 2);
  EXPECT_EQ(displayBeforeEnding().cursorColumn, 1);
  EXPECT_EQ(markedPixelsSeen, kGlyphWidth * kGlyphHeight);  // the empty cell at (1, 8), inverted
  // and the mark is gone: the cell after the name is untouched black
  int lit = 0;
  for (int dy = 0; dy < kGlyphHeight; ++dy) {
    for (int dx = 0; dx < kGlyphWidth; ++dx)
      lit += displayBeforeEnding().pixels[dy][10 * kGlyphWidth + dx];
  }
  EXPECT_EQ(lit, 0);
}

TEST(NameEntry, BackspaceAndEscRemoveCharactersAndBlankTheirCells) {
  EXPECT_EQ(enterName(keysTyping("ABX") + std::vector{kBackspace} + keysTyping("C") +
                      std::vector{kEnter}),
            "ABC");
  EXPECT_EQ(row(1), "Name:? ABC");
  EXPECT_EQ(enterName(std::vector{kBackspace} + keysTyping("AB") + std::vector{kEsc} +
                      std::vector{kBackspace} + keysTyping("D") + std::vector{kEnter}),
            "D");
  EXPECT_EQ(row(1), "Name:? D ");  // the B's cell blanked with a space
}

TEST(NameEntry, BackspaceAtColumnOneGoesBackToColumn80OfTheRowAbove) {
  // 7 cells of prompt and 73 characters fill row 1; the cursor wraps to (2, 1).
  const std::string full(73, 'x');
  EXPECT_EQ(
      enterName(keysTyping(full) + std::vector{kBackspace} + keysTyping("Z") + std::vector{kEnter}),
      joined({std::string(72, 'x'), "Z"}));
  EXPECT_EQ(row(1), joined({"Name:? ", std::string(72, 'x'), "Z"}));
  EXPECT_EQ(row(2), "");
}

TEST(NameEntry, Takes255CharactersAndIgnoresTheRest) {
  const std::string typed = joined({std::string(254, 'a'), "bcd"});
  EXPECT_EQ(enterName(keysTyping(typed) + std::vector{kEnter}),
            joined({std::string(254, 'a'), "b"}));
  // 7 + 255 = 262 cells: rows 1 to 3 full, row 4 up to column 22.
  EXPECT_EQ(row(4), joined({std::string(21, 'a'), "b"}));
  EXPECT_EQ(row(5), "");
}

TEST(NameEntry, IgnoresEveryOtherKey) {
  const std::vector<TypedKey> ignored = {
      {0x10, 0xA9},                                         // a Cyrillic letter
      {0x35, 0x7F}, {0x0F, 0x09}, {0x3B, 0},    {0x47, 0},  // Del, Tab, F1, Home
      {0x1C, 0x0A}, {0x1E, 0x01}, {0x1E, 0xFF},
  };
  EXPECT_EQ(enterName(keysTyping("A") + ignored + keysTyping("B") + std::vector{kEnter}), "AB");
  EXPECT_EQ(row(1), "Name:? AB");
}

TEST(NameEntry, TakesTheNameFromTheLineByItsRules) {
  const struct {
    const char* line;
    const char* name;
  } cases[] = {
      {"", ""},         {"   ", ""},  {"  ABC", "ABC"},         {"AB  ", "AB  "},
      {"AB, CD", "AB"}, {",AB", ""},  {"\"AB, CD\"", "AB, CD"}, {"  \"AB, CD\" tail", "AB, CD"},
      {"\"AB", "AB"},   {"\"\"", ""}, {"AB\"C", "AB\"C"},       {"AB\"C,D", "AB\"C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameFromLine(c.line), c.name) << c.line;
    EXPECT_EQ(enterName(keysTyping(c.line) + std::vector{kEnter}), c.name) << c.line;
  }
}

class NameRoundTrip : public RecordFolder {};

float scoreWritten = 0;

// Writes the name the entry gave as a new record and reads the file back.
void writeAndReadBack() {
  writeRecordFile(enteredName, scoreWritten);
  recordHolder.assign(3, '?');
  recordScore = -1;
  openRecordFile();
  readRecordLines();
  closeRecordFile();
}

void expectReadsBack(const std::string& typed, float score) {
  const std::string name = enterName(keysTyping(typed) + std::vector{kEnter});
  scoreWritten = score;
  // A record that every score of these beats, so that each one is written.
  std::ofstream("vurek.ini", std::ios::binary | std::ios::trunc) << "\"Old\",-1000\r\n";
  ASSERT_EQ(testing::runOnConsole(writeAndReadBack), 0) << "typed: " << typed;
  EXPECT_EQ(recordHolder, name) << "typed: " << typed;
  EXPECT_EQ(recordScore, score) << "typed: " << typed;
}

TEST_F(NameRoundTrip, EveryNameTheEntryGivesReadsBackAsWritten) {
  // The hard ones: quotes, commas and spaces everywhere, and the 255-character limit.
  const char* const lines[] = {"ABC",    "",      "  ",         "AB\"C",   "A\"",       "A\"\"",
                               "A\" ,B", "A\"  ", "\"AB, CD\"", "\" lead", "x\"\"\"\"", "A,\"B\""};
  for (const char* line : lines) expectReadsBack(line, 7);
  expectReadsBack(std::string(255, 'N'), 12);
  expectReadsBack(joined({"\"", std::string(255, 'Q')}), 12);  // the 255 characters after the quote
  expectReadsBack(joined({"\"", std::string(254, 'Q'), "\""}), 12);
  expectReadsBack(joined({"Q", std::string(253, '"'), " "}), 12);
  expectReadsBack(joined({std::string(254, ' '), "Z"}), 12);
  expectReadsBack(joined({std::string(250, 'A'), "\"    "}), 1234567);

  // Every name of up to three characters from the bytes that matter, and random lines.
  const std::string alphabet = " \",A";
  for (std::size_t length = 1; length <= 3; ++length) {
    std::vector<std::size_t> at(length, 0);
    for (;;) {
      std::string line;
      for (const std::size_t i : at) line += alphabet[i];
      expectReadsBack(line, -3);
      std::size_t k = 0;
      while (k < length && ++at[k] == alphabet.size()) at[k++] = 0;
      if (k == length) break;
    }
  }
  std::mt19937 random(866);
  for (int round = 0; round < 300; ++round) {
    std::string line;
    const std::size_t length = random() % 300;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned pick = random() % 8;
      line += pick == 0   ? '"'
              : pick == 1 ? ','
              : pick == 2 ? ' '
                          : static_cast<char>(0x20 + random() % 95);
    }
    expectReadsBack(line, static_cast<float>(random() % 1000));
  }
}

}  // namespace
}  // namespace vurek
