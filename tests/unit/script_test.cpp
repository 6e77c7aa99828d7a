// The headless driver on small programs of its own.
#include "hosts/headless/script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/ending.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "game/game.h"
#include "record_support.h"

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

TEST(Script, MalformedLinesStopTheDriverAfterTheLinesBefore) {
  const Result result = drive("echo before\nkey Foo\necho after\n", countingProgram);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "before\n");
  EXPECT_EQ(result.errors, "script line 2: unknown key 'Foo'\n");
}

// The game itself in a folder of its own with a record any game beats.
class ScriptOnTheGame : public testing::RecordFolder {
 protected:
  void SetUp() override {
    RecordFolder::SetUp();
    writeBytes("vurek.ini", "\"XYZ\",-3\r\n");
  }
};

// To the briefing, class 9 chosen: the first step of play comes next.
constexpr char kToPlay[] = "key a\nidle\nkey 9\n";
// A game lost at once (class 0: no delay), the name given, the results shown.
constexpr char kToResults[] = "key a\nidle\nkey 0\nwait Ваше имя:\ntype Me\nkey Enter\n";

TEST_F(ScriptOnTheGame, WhatTheDriverRefusesOrCutsShort) {
  struct Case {
    std::string script;
    int status;
    std::string errors;  // the whole of standard error
  };
  const std::string repeats =
      "cut short: the game repeats itself, waiting for a key that no "
      "command gives\n";
  const Case cases[] = {
      // Commands the game can no longer finish: the title, briefing and results go round.
      {"steps 1\n", 3, "script line 1: 'steps 1' " + repeats},
      {"wait Ваше имя:\n", 3, "script line 1: 'wait Ваше имя:' " + repeats},
      {"key a\nidle\nend\n", 3, "script line 3: 'end' " + repeats},
      {"key a\nidle\nsteps\t2\n", 3, "script line 3: 'steps\t2' " + repeats},
      {std::string(kToResults) + "steps 1\n", 3, "script line 7: 'steps 1' " + repeats},
      // The name entry waits for a key that no command gives.
      {std::string(kToPlay) + "steps 100000\n", 3,
       "script line 4: 'steps 100000' cut short: the game waits for a key in the name entry and "
       "none is coming\n"},
      // After the end only "end" may run the game.
      {std::string(kToResults) + "key F10\nend\nend\nrun 1\n", 3,
       "script line 10: 'run 1' cut short: the program has ended\n"},
      {std::string(kToResults) + "key F10\nrun 100\n", 3,
       "script line 8: 'run 100' cut short: the program ended\n"},
      // Malformed lines.
      {"run 18446744073709551610\n", 3,
       "script line 1: run takes a number from 0 to 2000000000, not '18446744073709551610'\n"},
      {"key Foo\n", 3, "script line 1: unknown key 'Foo'\n"},
      {"run 5\nticks 1\n", 3,
       "script line 2: ticks must come before the first command that runs the game\n"},
      {"key " + std::string(5000, 'A') + "\n", 3, "script line 1: line longer than 4096 bytes\n"},
      {"png no/such/folder/a.png\n", 3,
       "script line 1: cannot write no/such/folder/a.png: No such file or directory\n"},
      // What runs to its end: a whole class-9 game under one wait, play steps, the end by F10.
      {std::string(kToPlay) + "wait Ваше имя:\n", 0, ""},
      {std::string(kToPlay) + "steps 50\nkey F10\nend\n", 0, ""},
      {"run\t5\n", 0, ""},
  };
  for (const Case& c : cases) {
    const Result result = drive(c.script, runGame);
    EXPECT_EQ(result.status, c.status) << c.script;
    EXPECT_EQ(result.errors, c.errors) << c.script;
  }
}

// Polls the keyboard 100 times, making one change between polls with `change` (odd passes undo
// what even passes did), then ends.
void (*change)(int pass) = nullptr;
void pollingProgram() {
  setScreenMode(9);
  writeText("x");
  for (int pass = 0; pass < 100; ++pass) {
    eventCheckpoint();
    change(pass);
    eventCheckpoint();
    pollKey();
  }
}

TEST(Script, TheGameRepeatsItselfOnlyWhenTwoEmptyPollsSeeTheSamePicture) {
  struct Case {
    const char* what;
    void (*change)(int pass);
    bool repeats;
  };
  const Case cases[] = {
      {"nothing changes", [](int) {}, true},
      {"a glyph redrawn as it was", [](int) { moveCursor(1, 1), writeText("x"); }, true},
      {"the pixels of a cell", [](int) { invertCell(5, 5); }, false},
      {"a cell's byte", [](int pass) { moveCursor(1, 1), writeText(pass % 2 ? "x" : "y"); }, false},
      {"the background", [](int pass) { setColours(7, pass % 2 ? 1 : 2); }, false},
      {"the foreground", [](int pass) { setColours(pass % 2 ? 3 : 4, 0); }, false},
      {"the cursor", [](int pass) { moveCursor(3, pass % 2 ? 1 : 2); }, false},
      {"a play step begins", [](int) { hideKeyLine(); }, false},
  };
  for (const Case& c : cases) {
    change = c.change;
    const Result result = drive("wait never\n", pollingProgram);
    EXPECT_EQ(result.status, 3) << c.what;
    const char* why = c.repeats ? "the game repeats itself" : "the program ended";
    EXPECT_NE(result.errors.find(why), std::string::npos) << c.what << ": " << result.errors;
  }
}

// Writes each key it finds at every second checkpoint.
void echoingProgram() {
  for (;;) {
    eventCheckpoint();
    eventCheckpoint();
    writeText(pollKey());
  }
}

TEST(Script, KeysLostToAFullKeyboardBufferAreReported) {
  struct Case {
    std::string script;
    std::string errors;
    std::string row1;  // what the game read
  };
  const std::string warning =
      "' lost: the keyboard buffer holds 15 keys, and the game had not read them\n";
  const Case cases[] = {
      {"type ABCDEFGHIJKLMNO\n", "", "ABCDEFGHIJKLMNO"},
      {"type ABCDEFGHIJKLMNOPQ\nkey Enter\nkey Shift\n",
       "script line 1: warning: 2 keys of 'type ABCDEFGHIJKLMNOPQ" + warning +
           "script line 2: warning: 1 key of 'key Enter" + warning,
       "ABCDEFGHIJKLMNO"},
      // Read in between, the keys fit.
      {"type ABCDEFGHIJKLMNO\nrun 10\ntype PQ\n", "", "ABCDEFGHIJKLMNOPQ"},
  };
  for (const Case& c : cases) {
    const Result result = drive(c.script + "run 100\nscreen\n", echoingProgram);
    EXPECT_EQ(result.status, 0) << c.script;
    EXPECT_EQ(result.errors, c.errors) << c.script;
    EXPECT_EQ(result.out.substr(0, result.out.find(' ')), c.row1) << c.script;
  }
}

// Gives the script's first `readable` bytes, then fails as a read from a broken disk does.
class BrokenScript : public std::streambuf {
 public:
  BrokenScript(std::string text, std::size_t readable) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + readable);
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST(Script, AScriptThatCannotBeReadToItsEndIsStatus2) {
  BrokenScript broken("echo one\necho two\n", 9);
  std::istream in(&broken);
  std::ostringstream out, errors;
  EXPECT_EQ(runScript(in, out, errors, countingProgram), 2);
  EXPECT_EQ(out.str(), "one\n");
  EXPECT_EQ(errors.str(), "script line 2: cannot read the script: read error\n");
}

TEST(Script, CommentsAndBlankLinesAreSkipped) {
  const Result result = drive("# a comment\n\n   # another\necho hello\n", countingProgram);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "hello\n");
}

}  // namespace
}  // namespace vurek
