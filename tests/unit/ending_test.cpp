/*
 * Runs small programs on the test console and checks what is left once they have ended, and how
 * tones pass on the virtual clock. runOnConsole returns the ending status, so checks on the
 * finished state come after that call. There display() shows the start mode given back, while
 * displayBeforeEnding() keeps the last picture. The tone tests measure in kBeepNanos; queueing a
 * tone moves the clock once the queue is full.
 */
#include "console/ending.h"

#include <gtest/gtest.h>

#include "console/clock.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::runOnConsole;

// Multiplied before the division: a beep lasts about 0.247 s, which whole-number division of
// counts by hertz would turn into 0.
constexpr std::int64_t kBeepNanos = kBeepCounts * 1'000'000'000 / kTimerHz;

TEST(Ending, GivesTheStartModeBackAndKeepsWaitingKeys) {
  testing::TestHost host;
  EXPECT_EQ(0, runOnConsole(
                   [] {
                     setScreenMode(9);
                     setColours(1, 15);
                     moveCursor(3, 4);
                     writeText("ok");
                     keyboardPress(0x1E, 'a');
                     endProgram(0);
                   },
                   host));
  EXPECT_EQ(host.endingStatus, 0);
  EXPECT_TRUE(programEnded());
  EXPECT_FALSE(display().graphics);
  // Cells count from 0 and moveCursor from 1, so row 3, column 4 is cells[2][3].
  EXPECT_FALSE(display().cells[2][3].written);
  EXPECT_EQ(display().background, 0);
  // The picture as it stood before the display was given back.
  EXPECT_TRUE(displayBeforeEnding().graphics);
  EXPECT_EQ(displayBeforeEnding().cells[2][3].byte, 'o');
  EXPECT_EQ(keysWaiting(), 1);
}

TEST(Ending, AProgramThatReturnsEndsThroughTheSequence) {
  testing::TestHost host;
  EXPECT_EQ(0, runOnConsole([] { setScreenMode(9); }, host));
  EXPECT_EQ(host.endingStatus, 0);
  EXPECT_FALSE(display().graphics);
}

TEST(Ending, WaitsForTheQueuedTones) {
  // Static, so the lambda can set it without a capture and the check after the run can read it.
  static std::int64_t queuedAt;
  EXPECT_EQ(0, runOnConsole([] {
              queueTone(kBeepDivisor, kBeepCounts);
              queueTone(kBeepDivisor, kBeepCounts);
              queuedAt = virtualNanos();
              endProgram(0);
            }));
  EXPECT_GE(virtualNanos(), queuedAt + 2 * kBeepNanos);
  EXPECT_EQ(tonesStarted(), 2);
}

TEST(Sound, TonesQueueWithoutWaitingUntil32AreWaiting) {
  EXPECT_EQ(0, runOnConsole([] {
              const std::int64_t start = virtualNanos();
              EXPECT_NEAR(static_cast<double>(kBeepNanos), 247'160'000.0, 10'000.0);
              for (int i = 0; i < 33; ++i)
                queueTone(kBeepDivisor, kBeepCounts);  // 1 sounding, 32 waiting
              EXPECT_EQ(virtualNanos(), start);
              EXPECT_EQ(tonesWaiting(), 32);
              queueTone(kBeepDivisor, kBeepCounts);  // the 33rd waiting one waits for room
              EXPECT_EQ(virtualNanos(), start + kBeepNanos);
              EXPECT_EQ(tonesWaiting(), 32);
              // Waiting tones count as well: 2 have begun and 32 wait.
              EXPECT_EQ(tonesStarted(), 34);
            }));
}

TEST(Sound, AToneStillSoundingIsFinishedBeforeTheNext) {
  EXPECT_EQ(0, runOnConsole([] {
              queueTone(kBeepDivisor, kBeepCounts);
              spendVirtualTime(kBeepNanos / 2);
              EXPECT_EQ(tonesWaiting(), 0);
              queueTone(kBeepDivisor, kBeepCounts);
              EXPECT_EQ(tonesWaiting(), 1);
              // Subtracting makes the two parts add up to exactly one beep, even for an odd number
              // of nanoseconds.
              spendVirtualTime(kBeepNanos - kBeepNanos / 2);
              EXPECT_EQ(tonesWaiting(), 0);  // the second starts as the first ends
            }));
}

}  // namespace
}  // namespace vurek
