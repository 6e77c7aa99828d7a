#include "hosts/window/keys.h"

#include <SDL_scancode.h>

#include "console/keyboard.h"
#include "console/pckeys.h"

namespace vurek {

namespace {

struct ScanCodeOf {
  SDL_Scancode sdl;
  std::uint8_t pc;
};

// The main block, the function keys and the grey keys beside the keypad.
constexpr ScanCodeOf kMainKeys[] = {
    {SDL_SCANCODE_ESCAPE, kScanEsc},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, kScanBackspace},
    {SDL_SCANCODE_TAB, kScanTab},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, kScanEnter},
    {SDL_SCANCODE_LCTRL, kScanCtrl},
    {SDL_SCANCODE_RCTRL, kScanCtrl},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, kScanLeftShift},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, kScanRightShift},
    {SDL_SCANCODE_LALT, kScanAlt},
    {SDL_SCANCODE_RALT, kScanAlt},
    {SDL_SCANCODE_SPACE, kScanSpace},
    {SDL_SCANCODE_CAPSLOCK, kScanCapsLock},
    {SDL_SCANCODE_F1, kScanF1},
    {SDL_SCANCODE_F2, kScanF1 + 1},
    {SDL_SCANCODE_F3, kScanF1 + 2},
    {SDL_SCANCODE_F4, kScanF1 + 3},
    {SDL_SCANCODE_F5, kScanF1 + 4},
    {SDL_SCANCODE_F6, kScanF1 + 5},
    {SDL_SCANCODE_F7, kScanF1 + 6},
    {SDL_SCANCODE_F8, kScanF1 + 7},
    {SDL_SCANCODE_F9, kScanF1 + 8},
    {SDL_SCANCODE_F10, kScanF10},
    {SDL_SCANCODE_NUMLOCKCLEAR, kScanNumLock},
    {SDL_SCANCODE_SCROLLLOCK, kScanBreak},
    // The grey keys: the cursor keys' scan codes, never a digit.
    {SDL_SCANCODE_HOME, kScanHome},
    {SDL_SCANCODE_UP, kScanUp},
    {SDL_SCANCODE_PAGEUP, kScanPageUp},
    {SDL_SCANCODE_LEFT, kScanLeft},
    {SDL_SCANCODE_RIGHT, kScanRight},
    {SDL_SCANCODE_END, kScanEnd},
    {SDL_SCANCODE_DOWN, kScanDown},
    {SDL_SCANCODE_PAGEDOWN, kScanPageDown},
    {SDL_SCANCODE_INSERT, kScanInsert},
    {SDL_SCANCODE_DELETE, kScanDelete},
};

// The keypad: with Num Lock (or Shift, but not both) its keys give their digits.
constexpr ScanCodeOf kKeypadKeys[] = {
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    // Keypad Enter and / give what Enter and / give.
    {SDL_SCANCODE_KP_ENTER, kScanEnter},
    {SDL_SCANCODE_KP_DIVIDE, 0x35},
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

std::optional<KeyPress> pcKeyPress(int sdlScancode, const KeyModifiers& mods) {
  if (sdlScancode == SDL_SCANCODE_PAUSE) {
    // Ctrl+Pause is Ctrl+Break; Pause alone would halt the machine until the next key, which a
    // window has no use for.
    if (!mods.ctrl) return std::nullopt;
    return KeyPress{kScanBreak, kNoCharacter, !mods.shift && !mods.alt};
  }
  std::optional<std::uint8_t> scan;
  bool keypad = false;
  for (const ScanCodeOf& key : kMainKeys) {
    if (key.sdl == sdlScancode) scan = key.pc;
  }
  for (const ScanCodeOf& key : kKeypadKeys) {
    if (key.sdl == sdlScancode) scan = key.pc, keypad = true;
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
