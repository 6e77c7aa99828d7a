#include "hosts/keys/pckeypress.h"

#include "console/keyboard.h"
#include "console/pckeys.h"

namespace vurek {

namespace {

struct ScanCodeOf {
  int usage;
  std::uint8_t pc;
};

// The main block, the function keys and the grey keys beside the keypad.
constexpr ScanCodeOf kMainKeys[] = {
    {usb::kEscape, kScanEsc},
    {usb::kDigit1, 0x02},
    {usb::kDigit2, 0x03},
    {usb::kDigit3, 0x04},
    {usb::kDigit4, 0x05},
    {usb::kDigit5, 0x06},
    {usb::kDigit6, 0x07},
    {usb::kDigit7, 0x08},
    {usb::kDigit8, 0x09},
    {usb::kDigit9, 0x0A},
    {usb::kDigit0, 0x0B},
    {usb::kMinus, 0x0C},
    {usb::kEqual, 0x0D},
    {usb::kBackspace, kScanBackspace},
    {usb::kTab, kScanTab},
    {usb::kKeyQ, 0x10},
    {usb::kKeyW, 0x11},
    {usb::kKeyE, 0x12},
    {usb::kKeyR, 0x13},
    {usb::kKeyT, 0x14},
    {usb::kKeyY, 0x15},
    {usb::kKeyU, 0x16},
    {usb::kKeyI, 0x17},
    {usb::kKeyO, 0x18},
    {usb::kKeyP, 0x19},
    {usb::kBracketLeft, 0x1A},
    {usb::kBracketRight, 0x1B},
    {usb::kEnter, kScanEnter},
    {usb::kControlLeft, kScanCtrl},
    {usb::kControlRight, kScanCtrl},
    {usb::kKeyA, 0x1E},
    {usb::kKeyS, 0x1F},
    {usb::kKeyD, 0x20},
    {usb::kKeyF, 0x21},
    {usb::kKeyG, 0x22},
    {usb::kKeyH, 0x23},
    {usb::kKeyJ, 0x24},
    {usb::kKeyK, 0x25},
    {usb::kKeyL, 0x26},
    {usb::kSemicolon, 0x27},
    {usb::kQuote, 0x28},
    {usb::kBackquote, 0x29},
    {usb::kShiftLeft, kScanLeftShift},
    {usb::kBackslash, 0x2B},
    {usb::kNonUsHash, 0x2B},
    {usb::kKeyZ, 0x2C},
    {usb::kKeyX, 0x2D},
    {usb::kKeyC, 0x2E},
    {usb::kKeyV, 0x2F},
    {usb::kKeyB, 0x30},
    {usb::kKeyN, 0x31},
    {usb::kKeyM, 0x32},
    {usb::kComma, 0x33},
    {usb::kPeriod, 0x34},
    {usb::kSlash, 0x35},
    {usb::kShiftRight, kScanRightShift},
    {usb::kAltLeft, kScanAlt},
    {usb::kAltRight, kScanAlt},
    {usb::kSpace, kScanSpace},
    {usb::kCapsLock, kScanCapsLock},
    {usb::kF1, kScanF1},
    {usb::kF2, kScanF1 + 1},
    {usb::kF3, kScanF1 + 2},
    {usb::kF4, kScanF1 + 3},
    {usb::kF5, kScanF1 + 4},
    {usb::kF6, kScanF1 + 5},
    {usb::kF7, kScanF1 + 6},
    {usb::kF8, kScanF1 + 7},
    {usb::kF9, kScanF1 + 8},
    {usb::kF10, kScanF10},
    {usb::kNumLock, kScanNumLock},
    {usb::kScrollLock, kScanBreak},
    // The grey keys: the cursor keys' scan codes, never a digit.
    {usb::kHome, kScanHome},
    {usb::kArrowUp, kScanUp},
    {usb::kPageUp, kScanPageUp},
    {usb::kArrowLeft, kScanLeft},
    {usb::kArrowRight, kScanRight},
    {usb::kEnd, kScanEnd},
    {usb::kArrowDown, kScanDown},
    {usb::kPageDown, kScanPageDown},
    {usb::kInsert, kScanInsert},
    {usb::kDelete, kScanDelete},
};

// The keypad: with Num Lock (or Shift, but not both) its keys give their digits.
constexpr ScanCodeOf kKeypadKeys[] = {
    {usb::kNumpad7, 0x47},
    {usb::kNumpad8, 0x48},
    {usb::kNumpad9, 0x49},
    {usb::kNumpadSubtract, 0x4A},
    {usb::kNumpad4, 0x4B},
    {usb::kNumpad5, 0x4C},
    {usb::kNumpad6, 0x4D},
    {usb::kNumpadAdd, 0x4E},
    {usb::kNumpad1, 0x4F},
    {usb::kNumpad2, 0x50},
    {usb::kNumpad3, 0x51},
    {usb::kNumpad0, 0x52},
    {usb::kNumpadDecimal, 0x53},
    {usb::kNumpadMultiply, 0x37},
    // Keypad Enter and / give what Enter and / give.
    {usb::kNumpadEnter, kScanEnter},
    {usb::kNumpadDivide, 0x35},
};

bool isCursorPadScanCode(std::uint8_t scan) {
  return scan >= kScanHome && scan <= kScanDelete;
}
bool isLetterScanCode(std::uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32);
}
bool isTrappableScanCode(std::uint8_t scan) {
  return (scan >= kScanF1 && scan <= kScanF10) || scan == kScanUp || scan == kScanLeft ||
         scan == kScanRight || scan == kScanDown;
}

}  // namespace

int usageOnLayout(int usage, char32_t layoutCharacter) {
  if (layoutCharacter >= U'a' && layoutCharacter <= U'z') {
    return usb::kKeyA + static_cast<int>(layoutCharacter - U'a');
  }
  if (layoutCharacter >= U'A' && layoutCharacter <= U'Z') {
    return usb::kKeyA + static_cast<int>(layoutCharacter - U'A');
  }
  return usage;
}

bool isShiftOrLockScanCode(std::uint8_t scanCode) {
  switch (scanCode) {
    case kScanCtrl:
    case kScanLeftShift:
    case kScanRightShift:
    case kScanAlt:
    case kScanCapsLock:
    case kScanNumLock:
    case kScanBreak:  // Scroll Lock
      return true;
    default:
      return false;
  }
}

std::optional<KeyPress> pcKeyPress(int usage, const KeyModifiers& mods) {
  if (usage == usb::kPause) {
    // Ctrl+Pause is Ctrl+Break; Pause alone would halt the machine until the next key, which a
    // window has no use for.
    if (!mods.ctrl) return std::nullopt;
    return KeyPress{kScanBreak, kNoCharacter, !mods.shift && !mods.alt};
  }
  std::optional<std::uint8_t> scan;
  bool keypad = false;
  for (const ScanCodeOf& key : kMainKeys) {
    if (key.usage == usage) scan = key.pc;
  }
  for (const ScanCodeOf& key : kKeypadKeys) {
    if (key.usage == usage) scan = key.pc, keypad = true;
  }
  if (!scan) return std::nullopt;
  const PcKey* key = pcKeyByScanCode(*scan);
  if (!key) return std::nullopt;

  KeyPress press{*scan, key->normal, mods.ctrl && !mods.shift && !mods.alt};
  const bool cursorPad = isCursorPadScanCode(*scan);
  if (cursorPad && !keypad) {
    press.character = key->normal;  // grey keys: 0 and the scan code, whatever the shift state
  } else if (mods.alt) {
    // Alt with a key that has a character code gives nothing; keys without one stay 0 and the
    // scan code.
    press.character = key->normal == 0 ? 0 : kNoCharacter;
  } else if (mods.ctrl) {
    press.character = key->ctrl;
    // Ctrl with a cursor key (enhanced codes on later machines) enters as 0 and the scan code.
    if (isTrappableScanCode(*scan) && press.character == kNoCharacter) press.character = 0;
  } else if (cursorPad) {
    press.character = (mods.numLock != mods.shift) ? key->shift : key->normal;
  } else if (isLetterScanCode(*scan)) {
    press.character = (mods.shift != mods.capsLock) ? key->shift : key->normal;
  } else {
    press.character = mods.shift ? key->shift : key->normal;
  }
  return press;
}

}  // namespace vurek
