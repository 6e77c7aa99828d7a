// The results screen with the record file, driven through the headless driver on a game that
// has just ended with a given score.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/ending.h"
#include "console/keyboard.h"
#include "console/numbertext.h"
#include "console/screen.h"
#include "game/game.h"
#include "game/state.h"
#include "hosts/headless/script.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::RecordFolder;

float scoreOfTheGame = 0;

// The end of the first game of a run: play colours, the score, then the results screen.
void resultsAfterPlay() {
  resetGameState();
  setScreenMode(9);
  setColours(1, 2);
  score = scoreOfTheGame;
  showResults();
}

// The same with F10 trapped, as play leaves it.
void resultsWithF10Armed() {
  enableKeyTrap(kKeyF10);
  setKeyHandler(kKeyF10, [] { endProgram(0); });
  resultsAfterPlay();
}

struct DriverRun {
  int status;
  std::string out;
  std::string errors;
};

DriverRun drive(const std::string& script, void (*program)() = resultsAfterPlay) {
  std::istringstream in(script);
  std::ostringstream out, errors;
  const int status = runScript(in, out, errors, program);
  return {status, out.str(), errors.str()};
}

// A screen row as the driver prints it: `text` from `column`, spaces to column 80 (UTF-8 text
// with one character per cell).
std::string rowAt(int column, const std::string& text) {
  std::string row(column - 1, ' ');
  row += text;
  std::size_t cells = column - 1;
  for (const unsigned char c : text) cells += (c & 0xC0) != 0x80;
  row.append(80 - cells, ' ');
  return row + "\n";
}

// The driver's output line by line, each with its line end.
std::vector<std::string> rowsOf(const std::string& out) {
  std::istringstream lines(out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line + "\n");
  return rows;
}

std::string blankRows(int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) rows += rowAt(1, "");
  return rows;
}

const char kTypeAbc[] = "idle\ntype ABC\nkey Enter\nidle\nscreen\ncolours\nstate\n";

class ResultsScreen : public RecordFolder {};

TEST_F(ResultsScreen, SevenRabbitsByAbcAgainstFiveByXyz) {
  writeBytes("vurek.ini", "\"XYZ\",5\r\n");
  scoreOfTheGame = 7;
  const DriverRun run = drive(kTypeAbc);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::string screen = rowAt(1, "Ваше имя:? ABC") +
                             rowAt(12, "Ваш вурек съел  7  кроликов,ABC") + blankRows(2) +
                             rowAt(12, "РЕКОРД: 5 ") + rowAt(12, "НАБРАЛ: XYZ") + blankRows(3) +
                             rowAt(12, " УСТАНОВЛЕН НОВЫЙ РЕКОРД: 7  кроликов,") +
                             rowAt(12, "НАБРАЛ: ABC") + blankRows(14);
  const std::string dots(80, '.');
  auto colourRow = [&](int column, int length, char colour) {
    std::string row = dots;
    row.replace(column - 1, length, length, colour);
    return row + "\n";
  };
  std::string colours = colourRow(1, 14, '7') + colourRow(12, 31, '4');
  colours += colourRow(1, 0, '.') + colourRow(1, 0, '.');
  colours += colourRow(12, 10, '3') + colourRow(12, 11, '3');
  colours += colourRow(1, 0, '.') + colourRow(1, 0, '.') + colourRow(1, 0, '.');
  colours += colourRow(12, 38, '5') + colourRow(12, 11, '5');
  for (int i = 0; i < 14; ++i) colours += dots + "\n";
  EXPECT_EQ(run.out, screen + colours +
                         "mode=graphics background=0 foreground=7 cursor=12,1 tones=0 ended=no\n");
  EXPECT_EQ(readBytes("vurek.ini"), "\"ABC\",7\r\n");
}

struct ResultsCase {
  const char* what;
  std::string file;
  float score;
  std::string recordRow;  // row 5
  std::string holderRow;  // row 6
  bool newRecord;
};

TEST_F(ResultsScreen, TheComparisonIsStrict) {
  const ResultsCase cases[] = {
      {"an equal score is no record", "\"XYZ\",5\r\n", 5, "РЕКОРД: 5 ", "НАБРАЛ: XYZ", false},
      {"a lower score", "\"XYZ\",5\r\n", 4, "РЕКОРД: 5 ", "НАБРАЛ: XYZ", false},
      {"an empty file and no rabbit", "", 0, "РЕКОРД: 0 ", "НАБРАЛ: ", false},
      {"an empty file and one rabbit", "", 1, "РЕКОРД: 0 ", "НАБРАЛ: ", true},
      {"a record of -3 and no rabbit", "\"XYZ\",-3\r\n", 0, "РЕКОРД:-3 ", "НАБРАЛ: XYZ", true},
  };
  for (const ResultsCase& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes("vurek.ini", c.file);
    scoreOfTheGame = c.score;
    const DriverRun run = drive("idle\ntype ABC\nkey Enter\nidle\nscreen\nstate\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::vector<std::string> rows = rowsOf(run.out);
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[4], rowAt(12, c.recordRow));
    EXPECT_EQ(rows[5], rowAt(12, c.holderRow));
    EXPECT_EQ(rows[9] != rowAt(1, ""), c.newRecord);
    EXPECT_EQ(rows[10] != rowAt(1, ""), c.newRecord);
    EXPECT_NE(rows[25].find(c.newRecord ? "foreground=7" : "foreground=3"), std::string::npos);
    std::string written = "\"ABC\",";
    written.append(fileFormOfNumber(c.score)).append("\r\n");
    EXPECT_EQ(readBytes("vurek.ini"), c.newRecord ? written : c.file);
  }
}

TEST_F(ResultsScreen, AMissingFileStopsWithError53BeforeTheNameIsAsked) {
  scoreOfTheGame = 3;
  const DriverRun run = drive("end\nscreen\nstate\n");
  EXPECT_EQ(run.status, 0) << run.errors;  // the script is done; the game's status is in state
  const std::vector<std::string> rows = rowsOf(run.out);
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0], rowAt(1, ""));
  EXPECT_EQ(rows[1], rowAt(1, "Error 53  at pgm-ctr: 2010 "));
  EXPECT_NE(rows[25].find("ended=yes status=53"), std::string::npos) << run.out;
  EXPECT_EQ(folderEntries(), std::vector<std::string>{});  // nothing created
}

TEST_F(ResultsScreen, F10DuringTheNameEntryEndsTheProgramAfterEnter) {
  writeBytes("vurek.ini", "\"XYZ\",5\r\n");
  scoreOfTheGame = 7;
  const DriverRun run = drive(
      "idle\ntype AB\nkey F10\nidle\ntype C\nkey Enter\nend\nscreen\nstate\n", resultsWithF10Armed);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> rows = rowsOf(run.out);
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0], rowAt(1, "Ваше имя:? ABC"));  // F10 is not typed into the name
  for (int r = 1; r < 25; ++r) EXPECT_EQ(rows[r], rowAt(1, "")) << r;  // no results shown
  EXPECT_NE(rows[25].find("ended=yes status=0"), std::string::npos) << run.out;
  EXPECT_EQ(readBytes("vurek.ini"), "\"XYZ\",5\r\n");  // no record written
}

std::uint64_t resultsSteps = 0;

TEST_F(ResultsScreen, EveryStepPassesACheckpoint) {
  // Keys: the name, Enter, and one key for the final wait's first poll.
  const struct {
    float score;
    std::uint64_t steps;
  } cases[] = {
      // clear, colours, clear, open, clear, end test, line, end test, close, name, 3 x 3 for the
      // rows of score, record and holder, comparison, poll, return
      {5, 22},
      // and 2 x 3 for the new record's rows, create, write, close, colours
      {6, 32},
  };
  for (const auto& c : cases) {
    writeBytes("vurek.ini", "\"XYZ\",5\r\n");
    scoreOfTheGame = c.score;
    testing::setPendingKeys(testing::keysTyping("AB\rx"));
    testing::TestHost host;
    host.onAwaitKey = testing::feedKeys;
    EXPECT_EQ(testing::runOnConsole(
                  [] {
                    score = scoreOfTheGame;
                    const std::uint64_t before = checkpointsPassed();
                    showResults();
                    resultsSteps = checkpointsPassed() - before;
                  },
                  host),
              0);
    EXPECT_EQ(resultsSteps, c.steps) << c.score;
  }
}

}  // namespace
}  // namespace vurek
