/*
 * Lays tones end to end on the virtual clock and hands each to the host as it is queued. The queue
 * supplies the next start time and the count of waiting tones, which can hold the caller back.
 */
#include "console/sound.h"

#include <algorithm>
#include <deque>

#include "console/clock.h"
#include "console/host.h"

namespace vurek {

namespace {

std::deque<Tone> queue;  // tones not yet ended, in order
int started = 0;

// Tones are queued in order of their ends, so checking the front is enough.
void dropEndedTones(std::int64_t now) {
  while (!queue.empty() && queue.front().endNanos <= now) queue.pop_front();
}

int waitingAt(std::int64_t now) {
  return static_cast<int>(std::count_if(queue.begin(), queue.end(),
                                        [now](const Tone& tone) { return tone.startNanos > now; }));
}

}  // namespace

void queueTone(int divisor, std::int64_t durationCounts) {
  dropEndedTones(virtualNanos());
  // The sounding tone does not count as waiting, so the queue can hold 33.
  while (waitingAt(virtualNanos()) >= kMostTonesWaiting) {
    // Wait for room: until the first waiting tone has started.
    auto firstWaiting = std::find_if(queue.begin(), queue.end(), [](const Tone& tone) {
      return tone.startNanos > virtualNanos();
    });
    advanceVirtualTimeTo(firstWaiting->startNanos);
    host().catchUp();
    dropEndedTones(virtualNanos());
  }
  const std::int64_t now = virtualNanos();
  const std::int64_t start = queue.empty() ? now : std::max(now, queue.back().endNanos);
  // Multiplying first keeps the fraction: kBeepCounts gives about 247 million nanoseconds.
  const std::int64_t length = durationCounts * 1'000'000'000 / kTimerHz;
  const Tone tone{start, start + length, divisor};
  queue.push_back(tone);
  ++started;
  host().toneQueued(tone);
}

void waitForTones() {
  if (queue.empty()) return;
  advanceVirtualTimeTo(queue.back().endNanos);
  host().catchUp();
  queue.clear();
}

int tonesStarted() {
  return started;
}

int tonesWaiting() {
  dropEndedTones(virtualNanos());
  return waitingAt(virtualNanos());
}

void resetSound() {
  queue.clear();
  started = 0;
}

}  // namespace vurek
