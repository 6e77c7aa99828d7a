/*
 * Runs argument lists through parseOptions into an Options value, then checks that value directly,
 * asks optionsFit whether it suits a front end, or lets resolveFileOptions rewrite its file names.
 * Several tests walk optionTable, optionGroups or keyTable rather than naming rows, so a row added
 * there is tested without a change here. The two help tests take helpText apart by its indents and
 * two-space gaps, so they depend on its layout as well as its words. No state is shared between
 * tests.
 */
#include "hosts/options/options.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace vurek {
namespace {

// A value each row accepts.
std::string goodValue(const Option& option) {
  // The top of the range must itself be accepted, so the callers also check that this bound is
  // inclusive.
  if (auto number = std::get_if<WholeNumberIn>(&option.into)) {
    return std::to_string(number->highest);
  }
  if (auto word = std::get_if<OneWordOf>(&option.into)) return std::string(word->words.back());
  // No file of this name is created here, so parsing must succeed without one.
  return "some.file";
}

// Compares field by field: a field of Options left out here could differ between two parses
// without any test noticing.
bool sameOptions(const Options& a, const Options& b) {
  return a.help == b.help && a.version == b.version && a.scriptFile == b.scriptFile &&
         a.scale == b.scale && a.squarePixels == b.squarePixels && a.fullscreen == b.fullscreen &&
         a.speedPercent == b.speedPercent && a.mute == b.mute && a.recordFile == b.recordFile &&
         a.replayFile == b.replayFile && a.traceFile == b.traceFile && a.chosen == b.chosen &&
         a.configFile == b.configFile && a.noConfig == b.noConfig &&
         a.writeConfig == b.writeConfig && a.steer == b.steer && a.upKeys == b.upKeys &&
         a.downKeys == b.downKeys && a.leftKeys == b.leftKeys && a.rightKeys == b.rightKeys &&
         a.pauseKeys == b.pauseKeys && a.given == b.given;
}

TEST(Options, EveryOptionWithAValueReadsBothForms) {
  for (const Option& option : optionTable()) {
    // Rows without a value are plain switches and have no "name value" form to compare.
    if (option.value.empty()) continue;
    const std::string name(option.name);
    Options spaced, joined;
    std::string error;
    ASSERT_TRUE(parseOptions({name, goodValue(option)}, spaced, error)) << error;
    ASSERT_TRUE(parseOptions({name + "=" + goodValue(option)}, joined, error)) << error;
    EXPECT_TRUE(sameOptions(spaced, joined)) << name;
    // Without this check, two forms that were both accepted and then ignored would still count as
    // equal.
    EXPECT_FALSE(sameOptions(spaced, Options{})) << name << " changed nothing";
  }
}

TEST(Options, ReadsValuesIntoTheirFields) {
  Options options;
  std::string error;
  // Mixes the spaced, joined and short forms in one call. "--replay=b=c.script" is split at the
  // first "=" only, so the value keeps the second one.
  ASSERT_TRUE(
      parseOptions({"--scale=3", "--square-pixels", "--fullscreen", "--speed", "250", "--mute",
                    "--record", "a.script", "--replay=b=c.script", "--trace", "t.txt", "-h"},
                   options, error))
      << error;
  EXPECT_EQ(options.scale, 3);
  EXPECT_TRUE(options.squarePixels && options.fullscreen && options.mute && options.help);
  EXPECT_EQ(options.speedPercent, 250);
  EXPECT_EQ(options.recordFile, "a.script");
  EXPECT_EQ(options.replayFile, "b=c.script");
  EXPECT_EQ(options.traceFile, "t.txt");
  // Nothing in the list above picks a front end, so the choice stays empty; "--script" below sets
  // it to headless.
  EXPECT_FALSE(options.chosen);

  Options script;
  ASSERT_TRUE(parseOptions({"--script", "-"}, script, error)) << error;
  EXPECT_EQ(script.scriptFile, "-");
  EXPECT_EQ(script.chosen, FrontEnd::headless);
}

// A switch that is a setting can be turned off, or on, in the "=" form; the last one given wins.
TEST(Options, SwitchesThatAreSettingsTakeYesOrNo) {
  Options options;
  std::string error;
  ASSERT_TRUE(parseOptions(
      {"--mute", "--mute=no", "--fullscreen=yes", "--square-pixels=no", "--steer=hjkl", "--up="},
      options, error))
      << error;
  EXPECT_FALSE(options.mute);
  EXPECT_TRUE(options.fullscreen);
  EXPECT_FALSE(options.squarePixels);
  EXPECT_EQ(options.steer, "hjkl");
  // An empty value is accepted for "--up", whereas "--scale=" and "--steer=" are refused in
  // RejectsBadArguments.
  EXPECT_EQ(options.upKeys, "");
}

TEST(Options, DefaultsWithoutArguments) {
  Options options;
  std::string error;
  ASSERT_TRUE(parseOptions({}, options, error));
  EXPECT_EQ(options.scale, 2);
  EXPECT_EQ(options.speedPercent, 100);
  EXPECT_FALSE(options.squarePixels || options.fullscreen || options.mute || options.help);
  EXPECT_TRUE(optionsFit(options, FrontEnd::window, error));
}

TEST(Options, RejectsBadArguments) {
  // Each row is one whole command line that must fail: values missing, empty, out of range or with
  // stray characters ("2x", " 2"), words other than yes and no, values on switches that take none,
  // unknown names and bare words.
  const std::vector<std::vector<std::string>> bad = {
      {"--scale"},
      {"--scale", "0"},
      {"--scale=2x"},
      {"--scale", "17"},
      {"--scale="},
      {"--speed", "0"},
      {"--speed", "-5"},
      {"--speed=fast"},
      {"--record"},
      {"--replay="},
      {"--mute=1"},
      {"--mute=on"},
      {"--fullscreen="},
      {"--no-config=no"},
      {"--steer", "qwer"},
      {"--steer="},
      {"--help=me"},
      {"--bogus"},
      {"-x"},
      {"play"},
      {"--scale", " 2"},
      // A second value would win over the first unnoticed.
      {"--script", "a.script", "--script", "b.script"},
      {"--replay=a", "--replay=a"},
      {"--scale=2", "--mute", "--scale", "3"},
  };
  for (const auto& arguments : bad) {
    // Both are fresh for each row, so a message left by an earlier row can't satisfy the check for
    // a non-empty error.
    Options options;
    std::string error;
    EXPECT_FALSE(parseOptions(arguments, options, error)) << arguments[0];
    EXPECT_FALSE(error.empty()) << arguments[0];
  }
}

TEST(Options, RefusesOptionsOfAnotherFrontEnd) {
  Options options;
  std::string error;
  // Parsing accepts the mix; the refusal comes from optionsFit, which is told the front end.
  ASSERT_TRUE(parseOptions({"--script", "a", "--scale", "3"}, options, error)) << error;
  EXPECT_FALSE(optionsFit(options, FrontEnd::headless, error));
  EXPECT_NE(error.find("--scale"), std::string::npos) << error;

  Options window;
  ASSERT_TRUE(parseOptions({"--mute", "--version"}, window, error)) << error;
  EXPECT_TRUE(optionsFit(window, FrontEnd::window, error)) << error;
  EXPECT_FALSE(optionsFit(window, FrontEnd::headless, error));
}

TEST(Options, HelpListsEveryOptionOnceInOneColumn) {
  const std::string help = helpText();
  std::istringstream lines(help);
  std::string line;
  std::set<std::string> listed;
  std::set<std::size_t> columns;
  while (std::getline(lines, line)) {
    // An option's line starts with two spaces and a dash, or with six spaces and the long name;
    // headings and folded text are skipped.
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    const std::size_t name = line.find("--");
    // The name ends at the first space or "=", so a line holding "--scale=" followed by a value
    // yields "--scale".
    const std::string option = line.substr(name, line.find_first_of(" =", name) - name);
    EXPECT_TRUE(listed.insert(option).second) << option << " listed twice";
    // Two spaces in a row end the option part; a single space may occur inside it.
    const std::size_t gap = line.find("  ", name);
    ASSERT_NE(gap, std::string::npos) << line;
    columns.insert(line.find_first_not_of(' ', gap));
  }
  for (const Option& option : optionTable()) {
    EXPECT_EQ(listed.count(std::string(option.name)), 1u) << option.name;
  }
  // The set keeps distinct start positions, so a size of one means all the descriptions line up.
  EXPECT_EQ(columns.size(), 1u) << help;
}

// The help's keys: every row of the table once, in its order, its meaning after it, folded under
// the options' column; only the rows' keys start a line there.
TEST(Options, HelpListsEveryKeyOnceWithItsMeaning) {
  const std::string help = helpText();
  const std::size_t start = help.find("\nKeys:\n");
  ASSERT_NE(start, std::string::npos) << help;
  // The section ends at the next blank line. If there is none, end is npos and the substr below
  // takes the rest of the text.
  const std::size_t end = help.find("\n\n", start + 1);
  // 7 is the length of "\nKeys:\n".
  std::istringstream lines(help.substr(start + 7, end - start - 7));
  std::vector<std::string> keys;
  std::string meanings;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
    std::size_t text = line.find_first_not_of(' ');
    // An indent of exactly two starts a new row; a deeper one continues the meaning above it.
    if (text == 2) {
      const std::size_t gap = line.find("  ", text);
      keys.push_back(line.substr(2, gap == std::string::npos ? gap : gap - 2));
      // No gap means the keys fill the line and their meaning starts on the next one.
      if (gap == std::string::npos) continue;
      text = line.find_first_not_of(' ', gap);
    }
    // Pieces are joined by one space, so the result doesn't depend on where the help folds its
    // lines.
    meanings.append(" ").append(line, text);
  }
  std::vector<std::string> expected;
  std::string expectedMeanings;
  for (const Key& key : keyTable()) {
    expected.emplace_back(key.keys);
    // Adds the same leading space as above, so the two strings can be compared whole.
    expectedMeanings.append(" ").append(keyMeaning(key));
  }
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(meanings, expectedMeanings);
}

TEST(Options, KeysSayWhereTheyWork) {
  const Key window{.keys = "Alt+Enter", .does = "full screen", .where = "the window"};
  EXPECT_EQ(keyMeaning(window), "full screen (in the window)");
  // Without a place, no parentheses are added.
  EXPECT_EQ(keyMeaning({.keys = "F10", .does = "ends the program"}), "ends the program");
}

// The launcher plays in its data folder: the files the options name are found from the folder
// it was started in, whichever form the option took; standard input and absolute names stay.
TEST(Options, FileNamesAreFoundFromTheFolderTheLauncherStartedIn) {
  struct Case {
    std::vector<std::string> arguments;
    // A pointer to member lets one loop check a different field for each case.
    std::string Options::*field;
    std::string expected;
  };
  // The folder is only put in front: "../run.txt" becomes "/home/p/../run.txt", with the ".."
  // kept.
  const Case cases[] = {
      {{"--script", "game.script"}, &Options::scriptFile, "/home/p/game.script"},
      {{"--script=sub/game.script"}, &Options::scriptFile, "/home/p/sub/game.script"},
      {{"--script", "-"}, &Options::scriptFile, "-"},
      {{"--replay=../run.txt"}, &Options::replayFile, "/home/p/../run.txt"},
      {{"--record", "/tmp/run.txt"}, &Options::recordFile, "/tmp/run.txt"},
      {{"--record=run.txt"}, &Options::recordFile, "/home/p/run.txt"},
      {{"--trace", "trace.txt", "--mute"}, &Options::traceFile, "/home/p/trace.txt"},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions(c.arguments, options, error)) << error;
    resolveFileOptions(options, "/home/p");
    EXPECT_EQ(options.*(c.field), c.expected) << c.arguments[0];
  }
  Options untouched;
  std::string error;
  ASSERT_TRUE(parseOptions({"--replay", "run.txt"}, untouched, error));
  // An empty folder leaves a relative name as it was given.
  resolveFileOptions(untouched, "");
  EXPECT_EQ(untouched.replayFile, "run.txt");
}

TEST(Options, GroupsHoldEveryRowOnce) {
  std::size_t rows = 0;
  for (const OptionGroup& group : optionGroups()) {
    for (const Option* option : group.options) {
      // A group's front ends must equal those of each row in it.
      EXPECT_EQ(option->frontEnds, group.frontEnds) << option->name;
      ++rows;
    }
  }
  EXPECT_EQ(rows, optionTable().size());
}

}  // namespace
}  // namespace vurek
