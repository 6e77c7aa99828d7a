#include "hosts/window/typematic.h"

#include "console/keyboard.h"
#include "console/pckeys.h"

namespace vurek {

bool Typematic::repeats(std::uint8_t scanCode) {
  switch (scanCode) {
    case kScanCtrl:
    case kScanLeftShift:
    case kScanRightShift:
    case kScanAlt:
    case kScanCapsLock:
    case kScanNumLock:
    case kScanBreak:  // Scroll Lock
      return false;
    default:
      return true;
  }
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
