/*
 * Checks how settings text and settings files become an Options, how they mix with the command
 * line, and how an Options is written out again. The reader adds to the Options it is handed, so a
 * test that needs command-line values parses them first and then reads the text over them. What
 * goes wrong comes back as a list of messages, and the tests check both the messages and the
 * settings left behind. The text tests stay in memory, while the file tests work in a temporary
 * folder of their own.
 */
#include "hosts/settings/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hosts/keys/steering.h"

namespace vurek {
namespace {

// A failed parse marks the test as failed but still returns, because gtest's ASSERT macros cannot
// be used in a function that returns a value.
Options commandLine(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  EXPECT_TRUE(parseOptions(arguments, options, error)) << error;
  return options;
}

// Each message begins with the name passed here, which is why the tests look for "f.conf". Options
// is both input and output: what it holds on entry can decide which lines count.
std::vector<std::string> problemsOf(std::string_view text, Options& options) {
  std::vector<std::string> problems;
  readSettingsText(text, "f.conf", options, problems);
  return problems;
}

// Each bad line is reported once, with its number and what is wrong, and left out; the good
// lines around it are read.
TEST(SettingsReader, EveryKindOfBadLineIsReportedAndLeftOut) {
  struct Case {
    // The line under test, without its line end; the loop adds that.
    std::string line;
    // A fragment to be found somewhere in the message, not the whole message.
    std::string says;
  };
  const Case cases[] = {
      {"sclae = 3", "no setting is called 'sclae' (the settings: scale,"},
      {"scale 3", "has no '='"},
      {"scale = 0", "scale takes a whole number from 1 to 16, not '0'"},
      {"scale = 3x", "not '3x'"},
      {"scale =", "not ''"},
      {"speed = fast", "speed takes a whole number"},
      {"mute = true", "mute takes yes or no, not 'true'"},
      {"fullscreen = YES", "takes yes or no"},
      {"steer = esdf", "steer takes arrows, wasd, hjkl or digits, not 'esdf'"},
      {"up = w Foo", "up: no key is called 'Foo'"},
      {"left = F10", "left: 'F10' cannot be bound: the game needs it"},
      {"right = CtrlBreak", "cannot be bound: the game needs it"},
      {"pause = Enter", "cannot be bound"},
      {"down = Esc", "cannot be bound"},
      {"up = Backspace", "cannot be bound"},
      {"up = Shift", "it changes how other keys read"},
      {"left = Up", "left: 'Up' is bound to up already"},
      {"pause = KP2", "pause: 'KP2' is bound to down already"},
      {"record = x.script", "'record' is no setting: it is given on the command line"},
      {"script = x", "is no setting"},
      {"terminal = yes", "is no setting"},
      {"config = other.conf", "is no setting"},
      {"= 3", "no setting is called ''"},
      {"mute = \x1b[2J", "not '\\x1B[2J'"},
      {"scale = \xC3\x28", "is not UTF-8 text"},
      {"# ok\xff", "is not UTF-8 text"},
      {"up = \xED\xA0\x80", "is not UTF-8 text"},  // a surrogate
      {"up = \xC0\xAF", "is not UTF-8 text"},      // overlong
  };
  for (const Case& c : cases) {
    Options options;
    const auto problems = problemsOf("speed = 50\n" + c.line + "\nsquare-pixels = yes\n", options);
    // An ASSERT, since the checks below index problems[0].
    ASSERT_EQ(problems.size(), 1u) << c.line;
    EXPECT_EQ(problems[0].rfind("f.conf line 2: ", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find(c.says), std::string::npos) << c.line << ": " << problems[0];
    EXPECT_EQ(options.speedPercent, 50) << c.line;
    EXPECT_TRUE(options.squarePixels) << c.line;
    // From here on the values are the defaults, which a rejected line must leave alone.
    EXPECT_EQ(options.scale, 2) << c.line;
    EXPECT_FALSE(options.mute) << c.line;
    EXPECT_EQ(options.steer, "arrows") << c.line;
    // Joining the five strings checks them together: the result is empty only if each of them is.
    EXPECT_EQ(options.upKeys + options.leftKeys + options.rightKeys + options.downKeys +
                  options.pauseKeys,
              "")
        << c.line;
  }
}

TEST(SettingsReader, CommentsSpacesAndLineEnds) {
  Options options;
  const auto problems = problemsOf(
      "# a comment\n"
      "   # an indented one = with an equals sign\n"
      "\n"
      "  \t \n"
      "scale=4\r\n"
      "\tsquare-pixels   =   yes  \n"
      "fullscreen = yes\n"
      "mute = yes\n"
      "speed = 250\n"
      "steer = wasd\n"
      "up = i  Up\tKP8\n"
      "left = j\n"
      "pause = p P\n"
      "mute = no",  // the later line of a setting wins; no line end at the end
      options);
  // The streamed message is evaluated only when the check fails, so problems[0] is not touched on
  // an empty list.
  EXPECT_TRUE(problems.empty()) << problems[0];
  // This line ended in CR LF, so the CR must not count as part of the value.
  EXPECT_EQ(options.scale, 4);
  EXPECT_TRUE(options.squarePixels && options.fullscreen);
  EXPECT_FALSE(options.mute);
  EXPECT_EQ(options.speedPercent, 250);
  EXPECT_EQ(options.steer, "wasd");
  // Only the ends of a value are trimmed; the two spaces and the tab between the key names are
  // kept as written.
  EXPECT_EQ(options.upKeys, "i  Up\tKP8");
  EXPECT_EQ(options.pauseKeys, "p P");
  EXPECT_TRUE(options.given.empty());  // the file's settings are not the command line's
}

TEST(SettingsReader, TheCommandLineWins) {
  // Gives values both as a separate argument and after '='. Fullscreen, down and left are not
  // given, so the file may still set those.
  Options options = commandLine({"--scale", "5", "--mute=no", "--steer", "hjkl", "--up", "i"});
  const auto problems = problemsOf(
      "scale = 3\nmute = yes\nfullscreen = yes\nsteer = wasd\nup = w\n"
      "down = k\n"  // k steers up in the command line's set: left out
      "left = Up\n",
      options);
  EXPECT_EQ(options.scale, 5);
  EXPECT_FALSE(options.mute);
  EXPECT_TRUE(options.fullscreen);
  EXPECT_EQ(options.steer, "hjkl");
  EXPECT_EQ(options.upKeys, "i");
  EXPECT_EQ(options.downKeys, "");
  // The overridden lines for scale, mute, steer and up are passed over without a message; only the
  // two key clashes are reported.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "f.conf line 6: down: 'k' is bound to up already");
  EXPECT_EQ(problems[1].rfind("f.conf line 7: left: 'Up'", 0), 0u) << problems[1];
  std::string error;
  // With the clashing lines left out, the merged keys must still pass the check for a whole set.
  EXPECT_TRUE(keySettingsFit(options, error)) << error;
}

// A key bound to two slots: the later line is left out, whichever slot it names.
TEST(SettingsReader, AKeyBoundTwiceLeavesOutTheLaterLine) {
  Options options;
  const auto problems =
      problemsOf("steer = wasd\npause = w\nup = e\nright = e f\nleft = q\n", options);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "f.conf line 2: pause: 'w' is bound to up already");
  EXPECT_EQ(problems[1], "f.conf line 4: right: 'e' is bound to up already");
  EXPECT_EQ(options.pauseKeys, "");
  EXPECT_EQ(options.upKeys, "e");
  EXPECT_EQ(options.rightKeys, "");
  ChosenKeys keys;
  std::string why;
  ASSERT_TRUE(chooseKeys(
      options.steer,
      {options.upKeys, options.downKeys, options.leftKeys, options.rightKeys, options.pauseKeys},
      keys, why))
      << why;
  EXPECT_EQ(keys.slotOf(0x11), kSteerUp);     // w
  EXPECT_EQ(keys.slotOf(0x12), kSteerUp);     // e
  EXPECT_EQ(keys.slotOf(0x20), kSteerRight);  // d
  // One clashing key drops its whole line, so f stays unbound although it was free.
  EXPECT_EQ(keys.slotOf(0x21), -1);           // f: its line was left out
  EXPECT_EQ(keys.slotOf(0x10), kSteerLeft);   // q
}

TEST(SettingsReader, ManyBadLinesAreReportedUpToABound) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "nonsense\n";
  Options options;
  const auto problems = problemsOf(text + "scale = 3\n", options);
  ASSERT_EQ(problems.size(), kMostSettingsProblems + 1);
  EXPECT_EQ(problems.back(), "f.conf: 15 more bad lines, left out too");
  // The good line comes after the bound was reached, so reading must go on even when messages no
  // longer do.
  EXPECT_EQ(options.scale, 3);
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/vurek-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // Removes nested folders and the unreadable file too: deleting a file needs rights on its
  // folder, not on the file.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the text is on disk before a test reads it.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // `named` stands for a file asked for with --config; left false, the file is treated as the one
  // in the usual place.
  std::vector<std::string> read(const std::string& name, Options& options, bool named = false) {
    std::vector<std::string> problems;
    readSettingsFile(path(name), named, options, problems);
    return problems;
  }
  std::string folder_;
};

TEST_F(SettingsFile, WhatIsNoSettingsFileIsReportedWholeAndGivesNothing) {
  Options options;
  EXPECT_TRUE(read("missing.conf", options).empty());  // the usual place, nothing there
  ASSERT_EQ(::mkdir(path("folder.conf").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("fifo.conf").c_str(), 0644), 0);  // never waited on
  // The length is explicit because a plain C string would end at the first NUL. The 23 bytes are
  // 10 for the first line, 12 for the second and the literal's own closing NUL.
  write("nul.conf", std::string("scale = 3\nmute = yes\0\n", 23));
  // Ten bytes over the limit.
  write("large.conf", "scale = 3\n" + std::string(kMostSettingsBytes, '#'));
  const std::pair<std::string, std::string> cases[] = {
      {"missing.conf", "cannot be read: No such file or directory"},  // named with --config
      {"folder.conf", "is a folder, not a settings file"},
      {"fifo.conf", "is not a regular file"},
      {"nul.conf", "is not text (a NUL byte on line 2)"},
      {"large.conf", "is larger than 1 MiB"},
  };
  for (const auto& [name, says] : cases) {
    const auto problems = read(name, options, true);
    ASSERT_EQ(problems.size(), 1u) << name;
    EXPECT_EQ(problems[0], path(name) + ": " + says + "; no setting read from it");
  }
  // Both nul.conf and large.conf start with a good "scale = 3", so the default shows that such a
  // file is refused whole, not read up to the trouble.
  EXPECT_EQ(options.scale, 2);
  EXPECT_FALSE(options.mute);
  if (::geteuid() != 0) {  // root reads what it likes
    write("private.conf", "scale = 3\n");
    ::chmod(path("private.conf").c_str(), 0);
    // Not named, yet reported: in the usual place only a missing file is passed over in silence.
    const auto problems = read("private.conf", options);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("cannot be read: Permission denied"), std::string::npos);
  }
}

TEST_F(SettingsFile, AMegabyteOfCommentsIsReadToItsEnd) {
  std::string text;
  while (text.size() < 1'000'000) text += "# " + std::string(70, 'x') + "\n";
  // The 73-byte comment lines stop at 1,000,027 bytes; with this last line the file has 1,000,037,
  // still under the 1 MiB limit of 1,048,576.
  write("big.conf", text + "scale = 7\n");
  Options options;
  EXPECT_TRUE(read("big.conf", options).empty());
  EXPECT_EQ(options.scale, 7);
}

TEST_F(SettingsFile, WrittenFileReadsBackToTheSameSettingsAndIsNeverWrittenOver) {
  Options options = commandLine({"--scale=6", "--fullscreen", "--mute", "--speed", "150", "--steer",
                                 "digits", "--left", "a KP4", "--pause", "p"});
  std::string error;
  // Neither folder exists yet, so writing has to create both.
  const std::string file = path("made/deeper/vurek.conf");
  ASSERT_TRUE(writeSettingsFile(file, options, error)) << error;
  Options back;
  std::vector<std::string> problems;
  readSettingsFile(file, true, back, problems);
  EXPECT_TRUE(problems.empty()) << problems[0];
  // Walks the option table, so a setting added there is covered without a change here. Comparing
  // the values as text suits settings of different types.
  for (const Option& option : optionTable()) {
    if (option.setting) {
      EXPECT_EQ(optionValueText(option, back), optionValueText(option, options)) << option.name;
    }
  }
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first[0], '#');

  write("there.conf", "scale = 3\n");
  EXPECT_FALSE(writeSettingsFile(path("there.conf"), Options{}, error));
  EXPECT_NE(error.find("is there already"), std::string::npos) << error;
  std::ifstream kept(path("there.conf"));
  std::getline(kept, first);
  EXPECT_EQ(first, "scale = 3");
  // The iterator does not descend, so made/ counts once whatever it holds.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            2);  // made/ and there.conf: no file left beside them
}

TEST(SettingsPlace, XdgConfigHomeOrHome) {
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied before the first setenv, which may invalidate the pointers getenv returned.
  const std::string config = savedConfig ? savedConfig : "";
  const std::string home = savedHome ? savedHome : "";
  ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  ::setenv("HOME", "/home/p", 1);
  EXPECT_EQ(usualSettingsPath(), "/x/conf/vurek/vurek.conf");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the standard says
  EXPECT_EQ(usualSettingsPath(), "/home/p/.config/vurek/vurek.conf");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(usualSettingsPath(), "/home/p/.config/vurek/vurek.conf");
  ::unsetenv("HOME");
  // With neither variable set there is no usual place, and the path is empty.
  EXPECT_EQ(usualSettingsPath(), "");
  // Both variables are unset by now, so one that was unset at the start needs no restoring.
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (savedHome) ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace vurek
