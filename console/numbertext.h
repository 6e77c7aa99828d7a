#pragma once
// The one text form of numbers on the screen and in files.
#include <string>

namespace vurek {

// Screen form: a space or a minus sign, the digits, a trailing space.
std::string formatNumber(float value);
// File form: the screen form without its leading space and its trailing space.
std::string fileFormOfNumber(float value);

}  // namespace vurek
