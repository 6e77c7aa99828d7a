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
#include "hosts/script/recording.h"

namespace vurek {
namespace {

// Every command a reader gives, a malformed one as "line N: why".
std::vector<std::string> readAll(ScriptReader& reader) {
  // The loop ends when next gives false. The callers below rely on a malformed command being the
  // last one given, so at most one "line N" entry appears, at the end of the list.
  std::vector<std::string> lines;
  for (ScriptCommand command; reader.next(command);) {
    if (command.kind == ScriptCommand::kMalformed) {
      lines.push_back("line " + std::to_string(command.line) + ": " + command.text);
    } else {
      // Only the count of presses goes in, not which keys they are. An empty text leaves a
      // trailing space: "run 5" becomes the number of kRun, then " 5 0 ", and the expected strings
      // below must keep that space.
      lines.push_back(std::to_string(command.kind) + " " + std::to_string(command.number) + " " +
                      std::to_string(command.presses.size()) + " " + command.text);
    }
  }
  return lines;
}

// Takes any stream, so a test can look at the stream afterwards or pass one that fails while it is
// read. The overload for a string calls this one too.
std::vector<std::string> readAll(std::istream& in) {
  ScriptReader reader(in);
  return readAll(reader);
}

// A script read from a stream, and held whole as the page reads it: the two read the same.
std::vector<std::string> readAll(const std::string& script) {
  // Each script given as a string is read twice, so the tables below check both ways of reading
  // without saying so. The message shows at most 200 bytes, because some scripts here hold lines
  // of thousands.
  std::istringstream in(script);
  const std::vector<std::string> fromStream = readAll(in);
  ScriptReader text(script);
  EXPECT_EQ(readAll(text), fromStream) << script.substr(0, 200);
  return fromStream;
}

TEST(ScriptLanguage, MalformedLinesSayWhyAndEndTheScript) {
  struct Case {
    const char* line;
    const char* why;
  };
  // The two huge numbers test different limits: 18446744073709551610 is 2^64 - 6 and still fits in
  // 64 bits, while 99999999999999999999999 does not. Both must get the range message rather than
  // wrap round to a small number. In the text cases, \xD0 is the first half of a two-byte UTF-8
  // character with its second half absent, and \xE2\x82\xAC is a whole character (the euro sign)
  // that code page 866 lacks.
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
  // The lines of a recording.
  const std::string head = "head 2 program=1.0.0 build=abc seed=5 speed=100 front=window\n";
  // These lines stand first in the script, with no head before them. A press or over line with
  // wrong arguments is refused for its arguments even there, whereas a well-formed file line,
  // further down, is refused for the lack of a head.
  const Case recordingCases[] = {
      {"head", "a damaged head: no format version"},
      {"head 3 program=1 build=b seed=1 speed=100 front=w",
       "a recording of format 3, which this program does not read (it reads format 2)"},
      {"head 2 program=1 build=b seed=1 front=w",
       "a damaged head: it needs program, build, seed, speed and front"},
      {"head 2 program=1 build=b seed=-1 speed=100 front=w", "a damaged head: 'seed=-1'"},
      {"head 2 program=1 build=b seed=1 speed=100 front=w colour=red",
       "a damaged head: 'colour=red'"},
      {"press 0F",
       "press takes a scan code in two hex digits, a character code from -1 to 255 "
       "and optionally ctrl"},
      {"press 0F 256",
       "press takes a scan code in two hex digits, a character code from -1 to "
       "255 and optionally ctrl"},
      {"press F 0",
       "press takes a scan code in two hex digits, a character code from -1 to 255 "
       "and optionally ctrl"},
      {"over", "over takes 'closed' or 'status N'"},
  };
  for (const Case& c : recordingCases) {
    EXPECT_EQ(readAll(std::string(c.line) + "\nrun 1\n"),
              std::vector<std::string>{std::string("line 1: ") + c.why})
        << c.line;
  }
  // These follow a good head, so only the line itself can be at fault. "done 2 00" announces two
  // bytes but gives one, and 513 is one more than a read may give. The three check lines have, in
  // turn, three parts instead of four, a letter g among the hex digits, and a negative clock.
  const Case headedCases[] = {
      {"file open 2010", "a damaged file line"},
      {"file open 2010 error 0", "a damaged file line"},
      {"file peek 2010 done", "a damaged file line"},
      {"file read 2020 done 2 00", "a damaged file line"},
      {"file read 2020 done 513 00", "a damaged file line: a read gives 0 to 512 bytes"},
      {"file read 2020 done 1 zz", "a damaged file line"},
      {"file open 2010 none", "a damaged file line"},
      {"check 5 0123456789abcdef/0/0123456789abcdef",
       "a check that is not a checkpoint and a state (SCREEN/CLOCK/KEYS/VALUES in hex)"},
      {"check 5 0123456789abcdeg/0/0123456789abcdef/0123456789abcdef",
       "a check that is not a checkpoint and a state (SCREEN/CLOCK/KEYS/VALUES in hex)"},
      {"check 5 0123456789abcdef/-1/0123456789abcdef/0123456789abcdef",
       "a check that is not a checkpoint and a state (SCREEN/CLOCK/KEYS/VALUES in hex)"},
      {"result 1 class=1 rabbits=2 record=maybe "
       "state=0123456789abcdef/0/0123456789abcdef/0123456789abcdef name=A",
       "a damaged result line"},
      {"ticks 5", "a recording's seed is in its head, not in ticks"},
      {"head 2 program=1.0.0 build=abc seed=5 speed=100 front=window",
       "head must be the first command"},
  };
  for (const Case& c : headedCases) {
    // The good head comes out as a command of its own before the fault. Its number is 0 although
    // its seed is 5, as the seed is not handed over in the number.
    EXPECT_EQ(readAll(head + c.line + "\nrun 1\n"),
              (std::vector<std::string>{std::to_string(ScriptCommand::kHead) + " 0 0 ",
                                        std::string("line 2: ") + c.why}))
        << c.line;
  }
  // Without a head, the lines of a recording are refused.
  EXPECT_EQ(readAll("file open 2010 done\n"),
            std::vector<std::string>{"line 1: file belongs to a recording, after its head"});
  // The run is given before the fault on the next line is found: commands come out one at a time,
  // and the order of ticks and run is judged as the lines are read.
  EXPECT_EQ(readAll("run 5\nticks 3\n"),
            (std::vector<std::string>{std::to_string(ScriptCommand::kRun) + " 5 0 ",
                                      "line 2: ticks must come before the first command that "
                                      "runs the game"}));
}

TEST(ScriptLanguage, TabsSeparateWordsAsSpacesDo) {
  // The first line has a tab in front and a CR at its end, and source must hold neither, yet keep
  // the tab between the words as it was typed.
  std::istringstream in("\trun\t5\r\nkey\tSpace \t Up\nwait\tРекорд\necho\t a b\n");
  std::vector<ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(readScript(in, commands, error)) << error;
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].kind, ScriptCommand::kRun);
  EXPECT_EQ(commands[0].number, 5u);
  EXPECT_EQ(commands[0].source, "run\t5");
  EXPECT_EQ(commands[1].presses, (std::vector<KeyPress>{{kScanSpace, ' '}, {kScanUp, 0}}));
  // Twelve bytes of UTF-8 become six here, one for each letter in code page 866.
  EXPECT_EQ(commands[2].text, "\x90\xA5\xAA\xAE\xE0\xA4");  // the text after one separator
  // Only the tab after echo is taken as the separator; the space behind it belongs to the text.
  EXPECT_EQ(commands[3].text, " a b");
}

TEST(ScriptLanguage, ALineHasAtMost4096Bytes) {
  // "echo " takes 5 bytes, so 4091 letters fill the line to exactly 4096.
  const std::string longest = "echo " + std::string(kLongestScriptLine - 5, 'x');
  // Up to the limit, also with a CR before the line end, and as the last line without one.
  EXPECT_EQ(readAll(longest + "\n" + longest + "\r\n" + longest).size(), 3u);
  // One letter more makes 4097 bytes. The line before it is still given, and "run 1" after it is
  // not.
  EXPECT_EQ(readAll("echo a\n" + longest + "y\nrun 1\n"),
            (std::vector<std::string>{std::to_string(ScriptCommand::kEcho) + " 0 0 a",
                                      "line 2: line longer than 4096 bytes"}));
  // A line of many megabytes is refused without being read to its end.
  std::istringstream huge("key" + std::string(40'000'000, ' ') + "A\n");
  EXPECT_EQ(readAll(huge), std::vector<std::string>{"line 1: line longer than 4096 bytes"});
  EXPECT_LT(huge.tellg(), 10'000);
}

TEST(ScriptLanguage, AScriptThatCannotBeReadIsAnError) {
  // On Linux a folder opens for reading like a file and only the first read fails. The reader must
  // therefore tell a failed read from the end of the script, or a folder would pass for an empty
  // script.
  std::ifstream folder("/");
  ASSERT_TRUE(folder.is_open());
  EXPECT_EQ(readAll(folder),
            std::vector<std::string>{"line 1: cannot read the script: Is a directory"});
}

TEST(KeyNames, EveryNameGivesItsPressAndRecordsAsItself) {
  // The way back must give the very same name, so no two names here may share a press: KP8 has to
  // differ from Up, and KP4 from Left.
  const char* names[] = {"Space", "Enter",     "Esc",  "Backspace", "Tab",   "F1",   "F9",
                         "F10",   "Up",        "Down", "Left",      "Right", "Home", "End",
                         "PgUp",  "PgDn",      "Ins",  "Del",       "KP8",   "KP4",  "KP6",
                         "KP2",   "CtrlBreak", "a",    "Z",         "5",     "!",    "~"};
  for (const char* name : names) {
    std::vector<KeyPress> presses;
    ASSERT_TRUE(pressesOfKeyName(name, presses)) << name;
    ASSERT_EQ(presses.size(), 1u) << name;
    EXPECT_EQ(scriptLineFor(presses[0]), std::string("key ") + name);
  }
  // Shift does give a press, but its script line is empty, which tells a recorder that there is
  // nothing to write.
  std::vector<KeyPress> shift;
  ASSERT_TRUE(pressesOfKeyName("Shift", shift));
  EXPECT_EQ(scriptLineFor(shift[0]), "");  // delivers nothing and traps nothing
  // With scan code 0 there is no key to name, so the character is written as text, turned from
  // code page 866 back into UTF-8.
  EXPECT_EQ(scriptLineFor({0, 0x86}), "type Ж");
}

TEST(RecordingLines, PressesTheKeyNamesCannotNameAndEveryOutcomeReadBackAsWritten) {
  // Shift+Tab and Ctrl+2 reach the game; a recording gives them back with a press line.
  for (const KeyPress press : {KeyPress{0x0F, 0}, KeyPress{0x03, 0, true}, KeyPress{0x39, ' '}}) {
    // Space has a key name, yet recordedPressLine must write it as a press line too; choosing the
    // shorter key line is left to others.
    const ScriptCommand command = parseScriptLine(recordedPressLine(press));
    ASSERT_EQ(command.kind, ScriptCommand::kPress) << command.source << ": " << command.text;
    ASSERT_EQ(command.presses.size(), 1u);
    EXPECT_EQ(command.presses[0], press) << command.source;
  }
  // The round trip above would still pass if writer and parser changed together. This fixes the
  // written form, on which recordings already made depend.
  EXPECT_EQ(recordedPressLine({0x0F, 0}), "press 0F 0");
  FileOutcome read;
  read.call = FileCall::kRead;
  read.location = 2020;
  // The length is given because a plain literal would stop at the zero byte. Quotes, a line end, a
  // zero and \xFF must all come through a one-line text form unchanged.
  read.bytes = std::string("\"XYZ\",5\r\n\0\xFF", 11);
  FileOutcome failed;
  failed.call = FileCall::kClose;
  failed.location = 2060;
  failed.error = 75;
  FileOutcome none;
  none.call = FileCall::kReopen;
  none.location = 2060;
  // A reopen may have no outcome at all, while "file open 2010 none" is refused as damaged above.
  none.none = true;
  for (const FileOutcome& outcome : {read, failed, none}) {
    FileOutcome back;
    std::string why;
    const std::string line = fileLine(outcome);
    // parseFileLine wants what follows the command word, so the 5 bytes of "file " are cut off.
    ASSERT_TRUE(parseFileLine(std::string_view(line).substr(5), back, why)) << line << why;
    EXPECT_EQ(back, outcome) << line;
  }
  // The announced flag is true and the stored flag false, so mixing them up would show. The name
  // holds a space, a comma and a quote, and UINT64_MAX needs all 16 hex digits.
  RecordedResult result{3, {7, 12, "A b,\"c", true}, false, {1, 2, 3, UINT64_MAX}};
  RecordedResult back;
  std::string why;
  const std::string line = resultLine(result);
  ASSERT_TRUE(parseResult(std::string_view(line).substr(7), back, why)) << line;
  EXPECT_EQ(back.game, 3);
  EXPECT_EQ(back.result.name, result.result.name);
  EXPECT_EQ(back.result.score, 12);
  EXPECT_TRUE(back.result.recordAnnounced);
  EXPECT_FALSE(back.recordStored);
  EXPECT_EQ(back.state, result.state);
}

// The state's hash is a fixed function, the same in every build (values worked out apart).
TEST(RecordingLines, TheStateHashIsFnv1a64OverWords) {
  // Empty input does not give the bare FNV-1a starting value 0xCBF29CE484222325 but that value
  // after one round with zero, that is, multiplied by the FNV prime.
  EXPECT_EQ(stateHash("", 0), 0xAF63BD4C8601B7DFULL);
  EXPECT_EQ(stateHash("a", 1), 0x089BE307B544F397ULL);
  // Eleven bytes do not divide evenly into words of 2, 4 or 8 bytes, so this value also fixes how
  // a last, partly filled word is hashed.
  EXPECT_EQ(stateHash("foobar12345", 11), 0xA9D6211F28F55D2FULL);
}

}  // namespace
}  // namespace vurek
