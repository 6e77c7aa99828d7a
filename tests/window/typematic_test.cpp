#include "hosts/window/typematic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vurek {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr int kKeyA = 4, kKeyB = 5, kShift = 225;  // the caller's own key numbers

// The repeats due when the caller looks at the given times.
std::vector<int> repeatsAt(Typematic& typematic, const std::vector<std::int64_t>& times) {
  std::vector<int> keys;
  for (const std::int64_t at : times) {
    for (int key; (key = typematic.due(at)) >= 0;) keys.push_back(key);
  }
  return keys;
}

TEST(Typematic, AHeldKeyRepeatsAfterTheDelayAtItsRate) {
  Typematic typematic;
  EXPECT_EQ(typematic.deadline(), Typematic::kNever);
  typematic.pressed(kKeyA, 0x1E, 1000 * kMs);
  EXPECT_EQ(typematic.deadline(), 1500 * kMs);
  EXPECT_EQ(typematic.due(1499 * kMs), -1);
  // At 1.5 s, then every 91.7 ms.
  EXPECT_EQ(repeatsAt(typematic, {1500 * kMs, 1550 * kMs, 1592 * kMs, 1683 * kMs, 1684 * kMs}),
            (std::vector<int>{kKeyA, kKeyA, kKeyA}));
  EXPECT_EQ(typematic.deadline(), 1500 * kMs + 3 * Typematic::kPeriodNanos);
  typematic.released(kKeyB);  // another key: no effect
  EXPECT_NE(typematic.deadline(), Typematic::kNever);
  typematic.released(kKeyA);
  EXPECT_EQ(typematic.deadline(), Typematic::kNever);
  EXPECT_EQ(typematic.due(9000 * kMs), -1);
}

TEST(Typematic, ALateLookDoesNotMakeUpForMissedRepeats) {
  Typematic typematic;
  typematic.pressed(kKeyA, 0x1E, 0);
  EXPECT_EQ(typematic.due(5000 * kMs), kKeyA);  // the main thread was held up for seconds
  EXPECT_EQ(typematic.due(5000 * kMs), -1);
  EXPECT_EQ(typematic.deadline(), 5000 * kMs + Typematic::kPeriodNanos);
}

TEST(Typematic, TheLastKeyRepeatsAndShiftOrLockKeysLeaveItAlone) {
  Typematic typematic;
  typematic.pressed(kKeyA, 0x1E, 0);
  typematic.pressed(kKeyB, 0x30, 100 * kMs);
  EXPECT_EQ(repeatsAt(typematic, {600 * kMs}), std::vector<int>{kKeyB});
  typematic.pressed(kShift, 0x2A, 650 * kMs);  // Shift goes down: B goes on repeating
  EXPECT_EQ(repeatsAt(typematic, {700 * kMs}), std::vector<int>{kKeyB});
  typematic.stop();  // the window lost the keyboard
  EXPECT_EQ(typematic.deadline(), Typematic::kNever);

  for (const std::uint8_t code : {0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45, 0x46}) {
    EXPECT_FALSE(Typematic::repeats(code)) << int(code);
  }
  for (const std::uint8_t code : {0x01, 0x1C, 0x39, 0x44, 0x48, 0x50}) {
    EXPECT_TRUE(Typematic::repeats(code)) << int(code);
  }
}

}  // namespace
}  // namespace vurek
