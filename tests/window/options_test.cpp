/*
 * Checks the parser of the window's command line with every option at once, with none, and with
 * arguments it must refuse.
 */
#include "hosts/window/options.h"

#include <gtest/gtest.h>

namespace vurek {
namespace {

TEST(WindowOptions, ReadsEveryOption) {
  WindowOptions options;
  std::string error;
  ASSERT_TRUE(parseWindowOptions(
      {"--scale", "3", "--square-pixels", "--fullscreen", "--speed", "250", "--mute", "--record",
       "a.script", "--replay", "b.script", "--trace", "t.txt"},
      options, error))
      << error;
  // 3 and 250 differ from the defaults 2 and 100, so an option that was accepted but not stored
  // would show.
  EXPECT_EQ(options.scale, 3);
  EXPECT_TRUE(options.squarePixels);
  EXPECT_TRUE(options.fullscreen);
  EXPECT_EQ(options.speedPercent, 250);
  EXPECT_TRUE(options.mute);
  EXPECT_EQ(options.recordFile, "a.script");
  EXPECT_EQ(options.replayFile, "b.script");
  EXPECT_EQ(options.traceFile, "t.txt");
}

TEST(WindowOptions, DefaultsWithoutArguments) {
  WindowOptions options;
  std::string error;
  ASSERT_TRUE(parseWindowOptions({}, options, error));
  EXPECT_EQ(options.scale, 2);
  EXPECT_EQ(options.speedPercent, 100);
  EXPECT_FALSE(options.squarePixels || options.fullscreen || options.mute);
}

TEST(WindowOptions, RejectsBadValues) {
  // Covers missing values, numbers out of range, text after or instead of a number, an unknown
  // option and a stray word.
  const std::vector<std::vector<std::string>> bad = {
      {"--scale"},         {"--scale", "0"}, {"--scale", "2x"},
      {"--scale", "17"},   {"--speed", "0"}, {"--speed", "-5"},
      {"--speed", "fast"}, {"--record"},     {"--replay"},
      {"--bogus"},         {"play"},
  };
  for (const auto& arguments : bad) {
    // Fresh for each row, so that a message left by one cannot satisfy the next row's check.
    WindowOptions options;
    std::string error;
    EXPECT_FALSE(parseWindowOptions(arguments, options, error)) << arguments[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace vurek
