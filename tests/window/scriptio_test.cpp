/*
 * Runs readScript on scripts held in string streams, with no script file on disk. One test parses
 * a script of ten commands and checks the list by position. The other feeds faulty scripts, each
 * with a fresh list and error string, and expects false plus a message that names a line.
 */
#include "hosts/window/scriptio.h"

#include <gtest/gtest.h>

#include <sstream>

#include "console/keyboard.h"

namespace vurek {
namespace {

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
  // The comment line yields no command, so ticks is entry 0 and end is entry 9. Checking the size
  // first keeps the indexing below within the list.
  ASSERT_EQ(commands.size(), 10u);
  EXPECT_EQ(commands[0].kind, ScriptCommand::kTicks);
  EXPECT_EQ(commands[0].number, 7u);
  ASSERT_EQ(commands[1].presses.size(), 5u);
  EXPECT_EQ(commands[1].presses[2], (KeyPress{kScanUp, '8'}));
  EXPECT_EQ(commands[1].presses[3], (KeyPress{kScanF10, 0}));
  EXPECT_EQ(commands[1].presses[4], (KeyPress{kScanBreak, kNoCharacter, true}));
  // Five two-byte UTF-8 letters and the exclamation mark make six presses, one for each character
  // and not each byte.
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
  // Order matters too: ticks is accepted before run in the test above, but refused after it here.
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
