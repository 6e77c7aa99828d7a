/*
 * Maps the browser's key names to USB usages through one constant table, which can be read whole
 * or searched by name. The number found is what pcKeyPress takes: "KeyQ" gives 0x14, for which its
 * own table has scan code 0x10. Nothing here looks at shift state or layout, and no state changes
 * between calls.
 */
#include "hosts/keys/domcodes.h"

#include "hosts/keys/pckeypress.h"

namespace vurek {

namespace {

// A key needs a row here and one in pcKeyPress's tables to reach the game by its name. F11, F12,
// PrintScreen and the Meta keys have usages but no row in either place. kNonUsHash has no name
// here, but "Backslash" leads to the same scan code, 0x2B. The order of rows is free, since the
// search compares names alone.
constexpr DomCode kDomCodes[] = {
    {"KeyA", usb::kKeyA},
    {"KeyB", usb::kKeyB},
    {"KeyC", usb::kKeyC},
    {"KeyD", usb::kKeyD},
    {"KeyE", usb::kKeyE},
    {"KeyF", usb::kKeyF},
    {"KeyG", usb::kKeyG},
    {"KeyH", usb::kKeyH},
    {"KeyI", usb::kKeyI},
    {"KeyJ", usb::kKeyJ},
    {"KeyK", usb::kKeyK},
    {"KeyL", usb::kKeyL},
    {"KeyM", usb::kKeyM},
    {"KeyN", usb::kKeyN},
    {"KeyO", usb::kKeyO},
    {"KeyP", usb::kKeyP},
    {"KeyQ", usb::kKeyQ},
    {"KeyR", usb::kKeyR},
    {"KeyS", usb::kKeyS},
    {"KeyT", usb::kKeyT},
    {"KeyU", usb::kKeyU},
    {"KeyV", usb::kKeyV},
    {"KeyW", usb::kKeyW},
    {"KeyX", usb::kKeyX},
    {"KeyY", usb::kKeyY},
    {"KeyZ", usb::kKeyZ},
    {"Digit1", usb::kDigit1},
    {"Digit2", usb::kDigit2},
    {"Digit3", usb::kDigit3},
    {"Digit4", usb::kDigit4},
    {"Digit5", usb::kDigit5},
    {"Digit6", usb::kDigit6},
    {"Digit7", usb::kDigit7},
    {"Digit8", usb::kDigit8},
    {"Digit9", usb::kDigit9},
    {"Digit0", usb::kDigit0},
    {"Enter", usb::kEnter},
    {"Escape", usb::kEscape},
    {"Backspace", usb::kBackspace},
    {"Tab", usb::kTab},
    {"Space", usb::kSpace},
    {"Minus", usb::kMinus},
    {"Equal", usb::kEqual},
    {"BracketLeft", usb::kBracketLeft},
    {"BracketRight", usb::kBracketRight},
    {"Backslash", usb::kBackslash},
    {"Semicolon", usb::kSemicolon},
    {"Quote", usb::kQuote},
    {"Backquote", usb::kBackquote},
    {"Comma", usb::kComma},
    {"Period", usb::kPeriod},
    {"Slash", usb::kSlash},
    {"CapsLock", usb::kCapsLock},
    {"F1", usb::kF1},
    {"F2", usb::kF2},
    {"F3", usb::kF3},
    {"F4", usb::kF4},
    {"F5", usb::kF5},
    {"F6", usb::kF6},
    {"F7", usb::kF7},
    {"F8", usb::kF8},
    {"F9", usb::kF9},
    {"F10", usb::kF10},
    {"ScrollLock", usb::kScrollLock},
    {"Pause", usb::kPause},
    {"Insert", usb::kInsert},
    {"Home", usb::kHome},
    {"PageUp", usb::kPageUp},
    {"Delete", usb::kDelete},
    {"End", usb::kEnd},
    {"PageDown", usb::kPageDown},
    {"ArrowRight", usb::kArrowRight},
    {"ArrowLeft", usb::kArrowLeft},
    {"ArrowDown", usb::kArrowDown},
    {"ArrowUp", usb::kArrowUp},
    {"NumLock", usb::kNumLock},
    {"NumpadDivide", usb::kNumpadDivide},
    {"NumpadMultiply", usb::kNumpadMultiply},
    {"NumpadSubtract", usb::kNumpadSubtract},
    {"NumpadAdd", usb::kNumpadAdd},
    {"NumpadEnter", usb::kNumpadEnter},
    {"Numpad1", usb::kNumpad1},
    {"Numpad2", usb::kNumpad2},
    {"Numpad3", usb::kNumpad3},
    {"Numpad4", usb::kNumpad4},
    {"Numpad5", usb::kNumpad5},
    {"Numpad6", usb::kNumpad6},
    {"Numpad7", usb::kNumpad7},
    {"Numpad8", usb::kNumpad8},
    {"Numpad9", usb::kNumpad9},
    {"Numpad0", usb::kNumpad0},
    {"NumpadDecimal", usb::kNumpadDecimal},
    {"ControlLeft", usb::kControlLeft},
    {"ControlRight", usb::kControlRight},
    {"ShiftLeft", usb::kShiftLeft},
    {"ShiftRight", usb::kShiftRight},
    {"AltLeft", usb::kAltLeft},
    {"AltRight", usb::kAltRight},
};

}  // namespace

// The span views the static table without copying it, so it stays valid for the whole run.
std::span<const DomCode> domCodes() {
  return kDomCodes;
}

// Goes through the table row by row and compares the whole name, case included: "keya" is not
// found.
int usageOfDomCode(std::string_view code) {
  for (const DomCode& key : kDomCodes) {
    if (key.code == code) return key.usage;
  }
  // No usage is negative, so -1 cannot be mistaken for a key. pcKeyPress finds no row for it and
  // returns nothing, but usageOnLayout would still turn it into a letter's usage if given a Latin
  // letter.
  return -1;
}

}  // namespace vurek
