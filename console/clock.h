#pragma once
// The console's virtual clock: the time the emulated machine has spent. Every timed effect runs
// on it; the window maps it onto real time, the headless driver never sleeps.
#include <cstdint>

namespace vurek {

// What the emulated machine spends on its work.
constexpr std::int64_t kNanosPerCheckpoint = 1'850;       // one elementary step
constexpr std::int64_t kNanosPerGlyph = 400'000;          // one glyph drawn
constexpr std::int64_t kNanosPerScreenSweep = 5'000'000;  // a scroll or clear of the whole screen

// The PC timer's input clock and its standard tick: 18.20648193359375 ticks a second, each
// 0.05492549321979919 s long.
constexpr std::int64_t kTimerHz = 1'193'182;
constexpr double kTimerTicksPerSecond = 18.20648193359375;
constexpr double kSecondsPerTimerTick = 1.0 / kTimerTicksPerSecond;
static_assert(kSecondsPerTimerTick == 0.05492549321979919);

// The system timer's count of ticks since midnight, as the platform gives it (the host).
std::uint32_t timerTicksSinceMidnight();

// Virtual time since the program started, in nanoseconds.
std::int64_t virtualNanos();
// Adds work that is not counted by checkpoints (glyphs, sweeps, waiting for the speaker).
void spendVirtualTime(std::int64_t nanos);
// Moves the clock forward to `nanos` if it is behind it.
void advanceVirtualTimeTo(std::int64_t nanos);
void resetClock();

}  // namespace vurek
