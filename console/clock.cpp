/*
 * Derives virtual time from the number of checkpoints passed, with a separate sum for other work.
 */
#include "console/clock.h"

#include "console/host.h"
#include "console/keyboard.h"

namespace vurek {

namespace {
std::int64_t uncountedNanos = 0;  // work the checkpoint count does not cover
}

std::uint32_t timerTicksSinceMidnight() {
  return host().timerTicksSinceMidnight();
}

std::int64_t virtualNanos() {
  return static_cast<std::int64_t>(checkpointsPassed()) * kNanosPerCheckpoint + uncountedNanos;
}

void spendVirtualTime(std::int64_t nanos) {
  uncountedNanos += nanos;
}

void advanceVirtualTimeTo(std::int64_t nanos) {
  const std::int64_t now = virtualNanos();
  // A target already passed changes nothing, so this call cannot turn the clock back.
  if (nanos > now) uncountedNanos += nanos - now;
}

void resetClock() {
  // Clears only the extra sum.
  uncountedNanos = 0;
}

}  // namespace vurek
