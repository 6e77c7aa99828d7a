#pragma once
// The physical keys of today's keyboards as PC key presses: the set-1 scan code and the character
// code the keyboard buffer gets, by shift state. A key is named by its USB HID usage (the
// keyboard page), the number SDL's scancodes carry too; the page's key codes map onto the same
// numbers (hosts/keys/domcodes.h).
#include <cstdint>
#include <optional>

#include "hosts/script/keynames.h"

namespace vurek {

// The USB HID usages of the keys (keyboard page 0x07), named as KeyboardEvent.code names them.
namespace usb {
// clang-format off
enum : int {
  kKeyA = 0x04, kKeyB, kKeyC, kKeyD, kKeyE, kKeyF, kKeyG, kKeyH, kKeyI, kKeyJ, kKeyK, kKeyL,
  kKeyM, kKeyN, kKeyO, kKeyP, kKeyQ, kKeyR, kKeyS, kKeyT, kKeyU, kKeyV, kKeyW, kKeyX, kKeyY,
  kKeyZ,
  kDigit1, kDigit2, kDigit3, kDigit4, kDigit5, kDigit6, kDigit7, kDigit8, kDigit9, kDigit0,
  kEnter, kEscape, kBackspace, kTab, kSpace, kMinus, kEqual, kBracketLeft, kBracketRight,
  kBackslash,
  kNonUsHash,  // the key left of Enter on ISO keyboards
  kSemicolon, kQuote, kBackquote, kComma, kPeriod, kSlash, kCapsLock,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kPrintScreen, kScrollLock, kPause, kInsert, kHome, kPageUp, kDelete, kEnd, kPageDown,
  kArrowRight, kArrowLeft, kArrowDown, kArrowUp,
  kNumLock, kNumpadDivide, kNumpadMultiply, kNumpadSubtract, kNumpadAdd, kNumpadEnter,
  kNumpad1, kNumpad2, kNumpad3, kNumpad4, kNumpad5, kNumpad6, kNumpad7, kNumpad8, kNumpad9,
  kNumpad0, kNumpadDecimal,
  kControlLeft = 0xE0, kShiftLeft, kAltLeft, kMetaLeft, kControlRight, kShiftRight, kAltRight,
  kMetaRight,
};
// clang-format on
}  // namespace usb

// The shift state a press is read with.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The PC key for the key with USB usage `usage`, read with `modifiers`; nothing for keys the PC
// keyboard lacks and for Pause without Ctrl. Ctrl+Pause is Ctrl+Break, as Ctrl+Scroll Lock is.
std::optional<KeyPress> pcKeyPress(int usage, const KeyModifiers& modifiers);

// The key a press is read as: a key whose character on the player's layout (`layoutCharacter`,
// the unshifted one or as the system reports it) is a Latin letter, A-Z or a-z, is read as the
// key that has that letter on the US layout, so it types its letter (Shift and Caps Lock as for
// any letter); every other key keeps its place (`usage`), digits and punctuation included.
int usageOnLayout(int usage, char32_t layoutCharacter);

// Shift, Ctrl, Alt and the lock keys, by scan code: keys that change how others read.
bool isShiftOrLockScanCode(std::uint8_t scanCode);

}  // namespace vurek
