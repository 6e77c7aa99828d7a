#pragma once
// The PC timer's tick count since midnight from the local time of day, for the hosts that run
// at the real pace (the headless driver takes its count from the script).
#include <cstdint>

namespace vurek {

std::uint32_t timerTicksOfLocalTime();

}  // namespace vurek
