#pragma once
// The keyboard's typematic repeat at its power-on setting: the last key pressed, held down,
// repeats after half a second, 10.9 times a second, until it is released or the window loses
// the keyboard. Shift and lock keys do not repeat and leave a repeating key alone.
#include <cstdint>

namespace vurek {

class Typematic {
 public:
  static constexpr std::int64_t kDelayNanos = 500'000'000;
  static constexpr std::int64_t kPeriodNanos = static_cast<std::int64_t>(1e9 / 10.9);
  static constexpr std::int64_t kNever = INT64_MAX;

  // Whether a held key with this PC scan code repeats.
  static bool repeats(std::uint8_t scanCode);

  // Key `key` (any number the caller names keys by, not negative) with PC scan code `scanCode`
  // went down at real time `now`.
  void pressed(int key, std::uint8_t scanCode, std::int64_t now);
  void released(int key);
  // The window lost the keyboard: nothing repeats.
  void stop() { key_ = -1; }

  // When the next repeat is due, or kNever.
  std::int64_t deadline() const { return key_ < 0 ? kNever : next_; }
  // The key to repeat once at `now`, or -1 if none is due. A repeat that came late is not made
  // up for: the next one is a period after `now`.
  int due(std::int64_t now);

 private:
  int key_ = -1;
  std::int64_t next_ = 0;
};

}  // namespace vurek
