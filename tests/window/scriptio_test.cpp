#include "hosts/window/scriptio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "console/keyboard.h"

namespace vurek {
namespace {

std::string readAll(const std::string& name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ScriptRecorder, WritesRunsBetweenTheCheckpointsOfThePresses) {
  const std::string name = ::testing::TempDir() + "/recorded.script";
  {
    ScriptRecorder recorder;
    ASSERT_TRUE(recorder.open(name, 1234));
    recorder.pressAtCheckpoint(100, {0x39, ' '});
    recorder.pressAtCheckpoint(100, {0x06, '5'});           // same checkpoint: no "run"
    recorder.pressAtCheckpoint(150, {0x2A, kNoCharacter});  // Shift: nothing to write
    recorder.pressAtCheckpoint(250, {kScanUp, 0});
    recorder.pressWhileWaiting(900, {0x1E, 'a'});
    recorder.pressWhileWaiting(900, {0x1C, 0x0D});  // waits again at once
    recorder.pressAtCheckpoint(1000, {kScanF10, 0});
    recorder.programEnded();
  }
  const std::string text = readAll(name);
  const std::string body = text.substr(text.find('\n') + 1);  // after the comment line
  EXPECT_EQ(body,
            "ticks 1234\n"
            "run 100\nkey Space\nkey 5\n"
            "run 150\nkey Up\n"
            "run 650\nidle\nkey a\n"
            "idle\nkey Enter\n"
            "run 100\nkey F10\n"
            "end\n");
  std::remove(name.c_str());
}

TEST(ScriptRecorder, AStoppedRunEndsOnItsLastCheckpoint) {
  const std::string name = ::testing::TempDir() + "/stopped.script";
  {
    ScriptRecorder recorder;
    ASSERT_TRUE(recorder.open(name, 0));
    recorder.pressAtCheckpoint(10, {0x39, ' '});
    recorder.stoppedAt(5000);
  }
  const std::string text = readAll(name);
  EXPECT_NE(text.find("ticks 0\nrun 10\nkey Space\nrun 4990\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("end"), std::string::npos);
  std::remove(name.c_str());
}

TEST(ReadScript, ReadsTheCommandsTheWindowPlays) {
  std::istringstream in(
      "# comment\n"
      "ticks 7\n"
      "  key Space Up KP8 F10 CtrlBreak\n"
      "type Вурек!\n"
      "run 12\r\n"
      "steps 3\n"
      "idle\n"
      "wait Рекорд\n"
      "screen\n"
      "png a.png\n"
      "end\n");
  std::vector<ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(readScript(in, commands, error)) << error;
  ASSERT_EQ(commands.size(), 10u);
  EXPECT_EQ(commands[0].kind, ScriptCommand::kTicks);
  EXPECT_EQ(commands[0].number, 7u);
  ASSERT_EQ(commands[1].presses.size(), 5u);
  EXPECT_EQ(commands[1].presses[2], (KeyPress{kScanUp, '8'}));
  EXPECT_EQ(commands[1].presses[3], (KeyPress{kScanF10, 0}));
  EXPECT_EQ(commands[1].presses[4], (KeyPress{kScanBreak, kNoCharacter, true}));
  ASSERT_EQ(commands[2].presses.size(), 6u);
  EXPECT_EQ(commands[2].presses[0], (KeyPress{0, 0x82}));  // В in code page 866
  EXPECT_EQ(commands[2].presses[5], (KeyPress{0x02, '!'}));
  EXPECT_EQ(commands[3].kind, ScriptCommand::kRun);
  EXPECT_EQ(commands[3].number, 12u);
  EXPECT_EQ(commands[4].kind, ScriptCommand::kSteps);
  EXPECT_EQ(commands[5].kind, ScriptCommand::kIdle);
  EXPECT_EQ(commands[6].kind, ScriptCommand::kWait);
  EXPECT_EQ(commands[6].text, "\x90\xA5\xAA\xAE\xE0\xA4");
  EXPECT_EQ(commands[7].kind, ScriptCommand::kIgnored);
  EXPECT_EQ(commands[9].kind, ScriptCommand::kEnd);
}

TEST(ReadScript, RejectsWhatTheDriverRejects) {
  const char* bad[] = {"key\n",    "key Fred\n",       "key F11\n",          "run\n",
                       "run x\n",  "steps 0\n",        "idle 3\n",           "wait\n",
                       "jump 3\n", "run 5\nticks 3\n", "ticks 99999999999\n"};
  for (const char* text : bad) {
    std::istringstream in(text);
    std::vector<ScriptCommand> commands;
    std::string error;
    EXPECT_FALSE(readScript(in, commands, error)) << text;
    EXPECT_NE(error.find("line "), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vurek
