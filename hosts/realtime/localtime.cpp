/*
 * Converts the local wall-clock time into timer ticks since midnight, rounded down to a whole
 * tick.
 */
#include "hosts/realtime/localtime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "console/clock.h"

namespace vurek {

std::uint32_t timerTicksOfLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The calendar fields hold whole seconds, so the fraction is added separately; the clamp keeps
  // it from going negative or reaching the next second.
  const double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               std::clamp(fraction, 0.0, 0.999);
  return static_cast<std::uint32_t>(std::floor(sinceMidnight * kTimerTicksPerSecond));
}

}  // namespace vurek
