#include "hosts/window/typematic.h"

#include "console/keyboard.h"
#include "console/pckeys.h"
#include "hosts/keys/pckeypress.h"

namespace vurek {

bool Typematic::repeats(std::uint8_t scanCode) {
  return !isShiftOrLockScanCode(scanCode);  // as on a PC: the shift and lock keys do not repeat
}

void Typematic::pressed(int key, std::uint8_t scanCode, std::int64_t now) {
  if (!repeats(scanCode)) return;
  key_ = key;
  next_ = now + kDelayNanos;
}

void Typematic::released(int key) {
  if (key == key_) key_ = -1;
}

int Typematic::due(std::int64_t now) {
  if (key_ < 0 || now < next_) return -1;
  next_ += kPeriodNanos;
  if (next_ < now) next_ = now + kPeriodNanos;
  return key_;
}

}  // namespace vurek
