// The script language's parser and key names, as every front end that plays scripts reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/pckeys.h"
#include "hosts/script/command.h"
#include "hosts/script/keynames.h"

namespace vurek {
namespace {

// Every command a stream gives, a malformed one as "line N: why".
std::vector<std::string> readAll(std::istream& in) {
  // A malformed line comes back from next() as a command of its own kind with the reason in its
  // text, so the loop collects it like the others and ends when next() returns false.
  ScriptReader reader(in);
  std::vector<std::string> lines;
  for (ScriptCommand command; reader.next(command);) {
    if (command.kind == ScriptCommand::kMalformed) {
      lines.push_back("line " + std::to_string(command.line) + ": " + command.text);
    } else {
      // The fields are kind, number, count of presses and text, so "run 5" gives its kind and then
      // " 5 0 ", with a trailing space because its text is empty.
      lines.push_back(std::to_string(command.kind) + " " + std::to_string(command.number) + " " +
                      std::to_string(command.presses.size()) + " " + command.text);
    }
  }
  return lines;
}

std::vector<std::string> readAll(const std::string& script) {
  std::istringstream in(script);
  return readAll(in);
}

TEST(ScriptLanguage, MalformedLinesSayWhyAndEndTheScript) {
  struct Case {
    const char* line;
    const char* why;
  };
  // Names are case-sensitive and numbers must be digits throughout, so "-1" is refused rather than
  // wrapped. 18446744073709551610 still fits in 64 bits and the 23-digit number does not, yet both
  // must get the range message.
  const Case cases[] = {
      {"bogus", "unknown command 'bogus'"},
      {"Run 5", "unknown command 'Run'"},
      {"run", "run takes one number"},
      {"run 1 2", "run takes one number"},
      {"run x", "not a number: 'x'"},
      {"run -1", "not a number: '-1'"},
      {"run 5x", "not a number: '5x'"},
      {"run 18446744073709551610",
       "run takes a number from 0 to 2000000000, not '18446744073709551610'"},
      {"run 99999999999999999999999",
       "run takes a number from 0 to 2000000000, not '99999999999999999999999'"},
      {"run 2000000001", "run takes a number from 0 to 2000000000, not '2000000001'"},
      {"steps 0", "steps needs at least 1"},
      {"steps 2000000001", "steps takes a number from 1 to 2000000000, not '2000000001'"},
      {"ticks 4294967296", "ticks takes a number from 0 to 4294967295, not '4294967296'"},
      {"key", "key needs at least one key name"},
      {"key Foo", "unknown key 'Foo'"},
      {"key F01", "unknown key 'F01'"},
      {"key F11", "unknown key 'F11'"},
      {"key F0", "unknown key 'F0'"},
      {"key Space Nothing", "unknown key 'Nothing'"},
      {"key space", "unknown key 'space'"},
      {"idle 3", "idle takes no arguments"},
      {"end now", "end takes no arguments"},
      {"state\tx", "state takes no arguments"},
      {"wait", "wait needs a text"},
      {"wait \xD0", "text not in code page 866: '\xD0'"},
      {"type \xE2\x82\xAC", "text not in code page 866: '\xE2\x82\xAC'"},
      {"png", "png takes one file name"},
      {"png a b", "png takes one file name"},
  };
  for (const Case& c : cases) {
    // A malformed line ends the script: what follows is never read.
    EXPECT_EQ(readAll(std::string("# first\n") + c.line + "\nrun 1\n"),
              std::vector<std::string>{std::string("line 2: ") + c.why})
        << c.line;
  }
  // Both lines are well formed on their own; the second fails only because of its place. The
  // command before it is still delivered.
  EXPECT_EQ(readAll("run 5\nticks 3\n"),
            (std::vector<std::string>{std::to_string(ScriptCommand::kRun) + " 5 0 ",
                                      "line 2: ticks must come before the first command that "
                                      "runs the game"}));
}

TEST(ScriptLanguage, TabsSeparateWordsAsSpacesDo) {
  // The leading tab and the CR before the line end belong to no word, which is why the source
  // checked below is just "run\t5".
  std::istringstream in("\trun\t5\r\nkey\tSpace \t Up\nwait\tРекорд\necho\t a b\n");
  std::vector<ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(readScript(in, commands, error)) << error;
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].kind, ScriptCommand::kRun);
  EXPECT_EQ(commands[0].number, 5u);
  EXPECT_EQ(commands[0].source, "run\t5");
  // One key command may name several keys; their presses stay in the order written.
  EXPECT_EQ(commands[1].presses, (std::vector<KeyPress>{{kScanSpace, ' '}, {kScanUp, 0}}));
  // The script is UTF-8 and the command's text is code page 866: six Cyrillic letters of two bytes
  // each become six single bytes.
  EXPECT_EQ(commands[2].text, "\x90\xA5\xAA\xAE\xE0\xA4");  // the text after one separator
  // Only the tab after "echo" is taken as the separator; the space behind it belongs to the text.
  EXPECT_EQ(commands[3].text, " a b");
}

TEST(ScriptLanguage, ALineHasAtMost4096Bytes) {
  // "echo " is 5 bytes, so the padding brings the line to exactly the limit, line end not counted.
  const std::string longest = "echo " + std::string(kLongestScriptLine - 5, 'x');
  // Up to the limit, also with a CR before the line end, and as the last line without one.
  EXPECT_EQ(readAll(longest + "\n" + longest + "\r\n" + longest).size(), 3u);
  // One byte more makes 4097: the line is refused whole, not shortened, and "run 1" after it is
  // never read.
  EXPECT_EQ(readAll("echo a\n" + longest + "y\nrun 1\n"),
            (std::vector<std::string>{std::to_string(ScriptCommand::kEcho) + " 0 0 a",
                                      "line 2: line longer than 4096 bytes"}));
  // A line of many megabytes is refused without being read to its end.
  std::istringstream huge("key" + std::string(40'000'000, ' ') + "A\n");
  EXPECT_EQ(readAll(huge), std::vector<std::string>{"line 1: line longer than 4096 bytes"});
  // The stream position shows how much was consumed: under 10,000 of some 40 million bytes, so the
  // limit is applied while reading and not after the whole line is in memory.
  EXPECT_LT(huge.tellg(), 10'000);
}

TEST(ScriptLanguage, AScriptThatCannotBeReadIsAnError) {
  // Opening a directory for reading succeeds here; the error appears only with the first read, so
  // the reader has to tell a failed read from an empty script.
  std::ifstream folder("/");
  ASSERT_TRUE(folder.is_open());
  EXPECT_EQ(readAll(folder),
            std::vector<std::string>{"line 1: cannot read the script: Is a directory"});
}

TEST(KeyNames, EveryNameGivesItsPressAndRecordsAsItself) {
  const char* names[] = {"Space", "Enter",     "Esc",  "Backspace", "Tab",   "F1",   "F9",
                         "F10",   "Up",        "Down", "Left",      "Right", "Home", "End",
                         "PgUp",  "PgDn",      "Ins",  "Del",       "KP8",   "KP4",  "KP6",
                         "KP2",   "CtrlBreak", "a",    "Z",         "5",     "!",    "~"};
  // Each name goes to a press and back to a script line. A recording relies on this: a key written
  // under another name would replay as a different press.
  for (const char* name : names) {
    std::vector<KeyPress> presses;
    ASSERT_TRUE(pressesOfKeyName(name, presses)) << name;
    ASSERT_EQ(presses.size(), 1u) << name;
    EXPECT_EQ(scriptLineFor(presses[0]), std::string("key ") + name);
  }
  std::vector<KeyPress> shift;
  ASSERT_TRUE(pressesOfKeyName("Shift", shift));
  EXPECT_EQ(scriptLineFor(shift[0]), "");  // delivers nothing and traps nothing
  // No key name stands for a bare character with scan code 0, so it is recorded as typed text,
  // with byte 0x86 turned back into UTF-8.
  EXPECT_EQ(scriptLineFor({0, 0x86}), "type Ж");
}

}  // namespace
}  // namespace vurek
