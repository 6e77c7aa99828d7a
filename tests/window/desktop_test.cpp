/*
 * Checks the size a window starts with against the usable desktop area, by a table of cases and
 * the exact wording of one note.
 */
#include "hosts/window/desktop.h"

#include <gtest/gtest.h>

namespace vurek {
namespace {

TEST(StartingWindowSize, CutsTheScaleDownToTheDesktop) {
  struct Case {
    int scale;
    bool squarePixels;
    int usableWidth, usableHeight;
    int width, height;
    bool noted;
  };
  // In the 600 x 400 row the height allows 400 * 4 / 3 = 533 pixels across, and 533 * 3 / 4 =
  // 399.75 comes out as 399.
  const Case cases[] = {
      {2, false, 1920, 1050, 1280, 960, false},   // fits
      {3, false, 1920, 1050, 1280, 960, true},    // 1920 x 1440 is too high: scale 2
      {3, false, 1920, 1440, 1920, 1440, false},  // exactly fits
      {16, false, 1280, 1024, 1280, 960, true},
      {3, true, 1920, 1050, 1920, 1050, false},  // 1920 x 1050 with square pixels fits
      {4, true, 1920, 1050, 1920, 1050, true},
      {1, false, 600, 400, 533, 399, true},  // not even scale 1: the largest 4:3 that fits
      {2, false, 0, 0, 1280, 960, false},    // the desktop did not say
  };
  for (const Case& c : cases) {
    const StartingSize size =
        startingWindowSize(c.scale, c.squarePixels, c.usableWidth, c.usableHeight);
    EXPECT_EQ(size.width, c.width) << c.scale << " on " << c.usableWidth;
    EXPECT_EQ(size.height, c.height) << c.scale << " on " << c.usableWidth;
    EXPECT_EQ(!size.note.empty(), c.noted) << size.note;
    // A usable size of 0 means unknown, so the size is then compared with itself and the check
    // holds for any result.
    EXPECT_LE(size.width, c.usableWidth > 0 ? c.usableWidth : size.width);
    EXPECT_LE(size.height, c.usableHeight > 0 ? c.usableHeight : size.height);
  }
  EXPECT_EQ(startingWindowSize(3, false, 1920, 1050).note,
            "--scale 3 (1920 x 1440) does not fit the desktop's 1920 x 1050: starting at "
            "--scale 2 (1280 x 960)");
}

}  // namespace
}  // namespace vurek
