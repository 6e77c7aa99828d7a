// The headless driver on small programs of its own.
#include "hosts/headless/script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/ending.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"

namespace vurek {
namespace {

struct Result {
  int status;
  std::string out;
  std::string errors;
};

Result drive(const std::string& script, void (*program)()) {
  std::istringstream in(script);
  std::ostringstream out, errors;
  const int status = runScript(in, out, errors, program);
  return {status, out.str(), errors.str()};
}

// Writes a digit per checkpoint and ends after 20 of them, or on F10.
void countingProgram() {
  setScreenMode(9);
  enableKeyTrap(10);
  setKeyHandler(10, [] { endProgram(0); });
  for (int i = 0; i < 20; ++i) {
    eventCheckpoint();
    moveCursor(1, static_cast<float>(i + 1));
    writeText(std::string(1, static_cast<char>('a' + i)));
  }
}

TEST(Script, RunStopsAtTheNthCheckpointAndItSeesKeysPressedThere) {
  const Result result = drive(
      "run 3\n"
      "clock\n"
      "key F10\n"
      "run 1\n"
      "state\n",
      countingProgram);
  EXPECT_EQ(result.status, 3);  // the last run was cut short: F10 ended the program at once
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "clock=5805us checkpoints=3");  // the mode switch's clearing, 2 glyphs, 3 checkpoints
  EXPECT_NE(result.errors.find("'run 1' cut short: the program ended"), std::string::npos)
      << result.errors;
}

TEST(Script, EndAndTheDisplayAfterTheEnd) {
  const Result result = drive(
      "run 5\n"
      "key F10\n"
      "end\n"
      "state\n"
      "colours\n",
      countingProgram);
  EXPECT_EQ(result.status, 0) << result.errors;
  std::istringstream lines(result.out);
  std::string state, row1;
  std::getline(lines, state);
  std::getline(lines, row1);
  EXPECT_EQ(state, "mode=text background=0 foreground=7 cursor=1,5 tones=0 ended=yes status=0");
  // The picture as it stood before the ending: four letters in white.
  EXPECT_EQ(row1, "ffff" + std::string(76, '.'));
}

TEST(Script, ScreenShowsCodePage866AsUtf8) {
  const Result result = drive("wait Ж\nscreen\n", [] {
    setScreenMode(9);
    moveCursor(2, 3);
    writeText("\x01\xDB\x86");
    for (;;) eventCheckpoint();
  });
  EXPECT_EQ(result.status, 0) << result.errors;
  std::istringstream lines(result.out);
  std::string row1, row2;
  std::getline(lines, row1);
  std::getline(lines, row2);
  EXPECT_EQ(row1, std::string(80, ' '));
  EXPECT_EQ(row2, "  ☺█Ж" + std::string(75, ' '));
}

TEST(Script, IdleStopsWhenAPollFindsNothing) {
  const Result result = drive("type ab\nidle\nclock\n", [] {
    for (;;) {
      eventCheckpoint();
      if (pollKey().empty()) {
        eventCheckpoint();
      }
    }
  });
  EXPECT_EQ(result.status, 0) << result.errors;
  // Two polls took the keys, the third found nothing: stopped at the checkpoint after it.
  EXPECT_EQ(result.out, "clock=7us checkpoints=4\n");
}

TEST(Script, AKeyWaitWithNothingComingCutsARunShort) {
  const Result result = drive("run 100\n", [] {
    eventCheckpoint();
    waitKey();
  });
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.errors.find("waits for a key"), std::string::npos) << result.errors;
  // idle is satisfied there, and keys given then are read.
  const Result typed = drive("idle\ntype x\nidle\nstate\n", [] {
    eventCheckpoint();
    const std::string key = waitKey();
    writeText(key);
    waitKey();
  });
  EXPECT_EQ(typed.status, 0) << typed.errors;
  EXPECT_EQ(typed.out, "mode=text background=0 foreground=7 cursor=1,2 tones=0 ended=no\n");
}

TEST(Script, MalformedLinesStopTheDriver) {
  const char* scripts[] = {"bogus\n",          "run\n",      "run x\n", "key Nothing\n",
                           "run 1\nticks 5\n", "type \xD0\n"};
  for (const char* script : scripts) {
    const Result result = drive(script, countingProgram);
    EXPECT_EQ(result.status, 3) << script;
    EXPECT_EQ(result.errors.rfind("script line ", 0), 0u) << result.errors;
  }
}

TEST(Script, CommentsAndBlankLinesAreSkipped) {
  const Result result = drive("# a comment\n\n   # another\necho hello\n", countingProgram);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "hello\n");
}

}  // namespace
}  // namespace vurek
