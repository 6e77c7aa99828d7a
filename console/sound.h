#pragma once
// The PC speaker: square-wave tones queued on the timer and played in the background.
#include <cstdint>

namespace vurek {

// One queued tone, in virtual time.
struct Tone {
  std::int64_t startNanos;
  std::int64_t endNanos;
  int divisor;  // the timer's input clock divided by this is the pitch
};

constexpr int kMostTonesWaiting = 32;

// The beep, of the game and of the bell character alike: kTimerHz / 1492 = 799.7 Hz for 144
// periods of kTimerHz / 2048, 0.247 s.
constexpr int kBeepDivisor = 1492;
constexpr std::int64_t kBeepCounts = 144 * 2048;

// Queues a tone of kTimerHz / divisor for `durationCounts` periods of the timer's input clock.
// Returns at once unless kMostTonesWaiting tones are already waiting to start; then it waits
// (on the virtual clock) until one has started.
void queueTone(int divisor, std::int64_t durationCounts);
// Waits until every queued tone has ended.
void waitForTones();
// Tones queued since the program started.
int tonesStarted();
// Tones queued but not yet started at the current virtual time.
int tonesWaiting();
void resetSound();

}  // namespace vurek
