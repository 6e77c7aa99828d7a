/*
 * Checks, while compiling, that the shared key table's numbers and SDL's scancodes are equal;
 * nothing here runs with the program. Each row of one constant array pairs the two names of a key,
 * and a single assertion walks the rows and compares them. That agreement is what lets the window
 * pass a scancode on without a conversion table. A key added to the shared table is covered only
 * once it has a row here too.
 */
#include "hosts/window/keys.h"

#include <SDL_scancode.h>

#include <algorithm>

namespace vurek {

namespace {

// The window hands SDL's scancodes to the shared key table as they are: every key the table
// names must have the same number in SDL.
struct SameKey {
  int usage;
  // Kept as SDL's own enum type, because C++ converts such an enum to int by itself but not an int
  // to an enum: a row with its two names swapped does not compile.
  SDL_Scancode sdl;
};
// Has to be constexpr for the assertion below to read it during compilation. Order carries no
// meaning, which is why F11 and F12 can stand last. Some names differ although the key is the
// same, as with kQuote and SDL_SCANCODE_APOSTROPHE, so pair rows by the key and not by the
// spelling. Digit 0 comes after 9, not before 1: 1 is 30, 9 is 38 and 0 is 39.
constexpr SameKey kSameKeys[] = {
    {usb::kKeyA, SDL_SCANCODE_A},
    {usb::kKeyB, SDL_SCANCODE_B},
    {usb::kKeyC, SDL_SCANCODE_C},
    {usb::kKeyD, SDL_SCANCODE_D},
    {usb::kKeyE, SDL_SCANCODE_E},
    {usb::kKeyF, SDL_SCANCODE_F},
    {usb::kKeyG, SDL_SCANCODE_G},
    {usb::kKeyH, SDL_SCANCODE_H},
    {usb::kKeyI, SDL_SCANCODE_I},
    {usb::kKeyJ, SDL_SCANCODE_J},
    {usb::kKeyK, SDL_SCANCODE_K},
    {usb::kKeyL, SDL_SCANCODE_L},
    {usb::kKeyM, SDL_SCANCODE_M},
    {usb::kKeyN, SDL_SCANCODE_N},
    {usb::kKeyO, SDL_SCANCODE_O},
    {usb::kKeyP, SDL_SCANCODE_P},
    {usb::kKeyQ, SDL_SCANCODE_Q},
    {usb::kKeyR, SDL_SCANCODE_R},
    {usb::kKeyS, SDL_SCANCODE_S},
    {usb::kKeyT, SDL_SCANCODE_T},
    {usb::kKeyU, SDL_SCANCODE_U},
    {usb::kKeyV, SDL_SCANCODE_V},
    {usb::kKeyW, SDL_SCANCODE_W},
    {usb::kKeyX, SDL_SCANCODE_X},
    {usb::kKeyY, SDL_SCANCODE_Y},
    {usb::kKeyZ, SDL_SCANCODE_Z},
    {usb::kDigit1, SDL_SCANCODE_1},
    {usb::kDigit2, SDL_SCANCODE_2},
    {usb::kDigit3, SDL_SCANCODE_3},
    {usb::kDigit4, SDL_SCANCODE_4},
    {usb::kDigit5, SDL_SCANCODE_5},
    {usb::kDigit6, SDL_SCANCODE_6},
    {usb::kDigit7, SDL_SCANCODE_7},
    {usb::kDigit8, SDL_SCANCODE_8},
    {usb::kDigit9, SDL_SCANCODE_9},
    {usb::kDigit0, SDL_SCANCODE_0},
    {usb::kEnter, SDL_SCANCODE_RETURN},
    {usb::kEscape, SDL_SCANCODE_ESCAPE},
    {usb::kBackspace, SDL_SCANCODE_BACKSPACE},
    {usb::kTab, SDL_SCANCODE_TAB},
    {usb::kSpace, SDL_SCANCODE_SPACE},
    {usb::kMinus, SDL_SCANCODE_MINUS},
    {usb::kEqual, SDL_SCANCODE_EQUALS},
    {usb::kBracketLeft, SDL_SCANCODE_LEFTBRACKET},
    {usb::kBracketRight, SDL_SCANCODE_RIGHTBRACKET},
    {usb::kBackslash, SDL_SCANCODE_BACKSLASH},
    {usb::kSemicolon, SDL_SCANCODE_SEMICOLON},
    {usb::kQuote, SDL_SCANCODE_APOSTROPHE},
    {usb::kBackquote, SDL_SCANCODE_GRAVE},
    {usb::kComma, SDL_SCANCODE_COMMA},
    {usb::kPeriod, SDL_SCANCODE_PERIOD},
    {usb::kSlash, SDL_SCANCODE_SLASH},
    {usb::kCapsLock, SDL_SCANCODE_CAPSLOCK},
    {usb::kF1, SDL_SCANCODE_F1},
    {usb::kF2, SDL_SCANCODE_F2},
    {usb::kF3, SDL_SCANCODE_F3},
    {usb::kF4, SDL_SCANCODE_F4},
    {usb::kF5, SDL_SCANCODE_F5},
    {usb::kF6, SDL_SCANCODE_F6},
    {usb::kF7, SDL_SCANCODE_F7},
    {usb::kF8, SDL_SCANCODE_F8},
    {usb::kF9, SDL_SCANCODE_F9},
    {usb::kF10, SDL_SCANCODE_F10},
    {usb::kScrollLock, SDL_SCANCODE_SCROLLLOCK},
    {usb::kPause, SDL_SCANCODE_PAUSE},
    {usb::kInsert, SDL_SCANCODE_INSERT},
    {usb::kHome, SDL_SCANCODE_HOME},
    {usb::kPageUp, SDL_SCANCODE_PAGEUP},
    {usb::kDelete, SDL_SCANCODE_DELETE},
    {usb::kEnd, SDL_SCANCODE_END},
    {usb::kPageDown, SDL_SCANCODE_PAGEDOWN},
    {usb::kArrowRight, SDL_SCANCODE_RIGHT},
    {usb::kArrowLeft, SDL_SCANCODE_LEFT},
    {usb::kArrowDown, SDL_SCANCODE_DOWN},
    {usb::kArrowUp, SDL_SCANCODE_UP},
    {usb::kNumLock, SDL_SCANCODE_NUMLOCKCLEAR},
    {usb::kNumpadDivide, SDL_SCANCODE_KP_DIVIDE},
    {usb::kNumpadMultiply, SDL_SCANCODE_KP_MULTIPLY},
    {usb::kNumpadSubtract, SDL_SCANCODE_KP_MINUS},
    {usb::kNumpadAdd, SDL_SCANCODE_KP_PLUS},
    {usb::kNumpadEnter, SDL_SCANCODE_KP_ENTER},
    {usb::kNumpad1, SDL_SCANCODE_KP_1},
    {usb::kNumpad2, SDL_SCANCODE_KP_2},
    {usb::kNumpad3, SDL_SCANCODE_KP_3},
    {usb::kNumpad4, SDL_SCANCODE_KP_4},
    {usb::kNumpad5, SDL_SCANCODE_KP_5},
    {usb::kNumpad6, SDL_SCANCODE_KP_6},
    {usb::kNumpad7, SDL_SCANCODE_KP_7},
    {usb::kNumpad8, SDL_SCANCODE_KP_8},
    {usb::kNumpad9, SDL_SCANCODE_KP_9},
    {usb::kNumpad0, SDL_SCANCODE_KP_0},
    {usb::kNumpadDecimal, SDL_SCANCODE_KP_PERIOD},
    {usb::kControlLeft, SDL_SCANCODE_LCTRL},
    {usb::kControlRight, SDL_SCANCODE_RCTRL},
    {usb::kShiftLeft, SDL_SCANCODE_LSHIFT},
    {usb::kShiftRight, SDL_SCANCODE_RSHIFT},
    {usb::kAltLeft, SDL_SCANCODE_LALT},
    {usb::kAltRight, SDL_SCANCODE_RALT},
    {usb::kNonUsHash, SDL_SCANCODE_NONUSHASH},
    {usb::kPrintScreen, SDL_SCANCODE_PRINTSCREEN},
    {usb::kMetaLeft, SDL_SCANCODE_LGUI},
    {usb::kMetaRight, SDL_SCANCODE_RGUI},
    {usb::kF11, SDL_SCANCODE_F11},
    {usb::kF12, SDL_SCANCODE_F12},
};
// One unequal row makes all_of false and stops the build, so a mismatch cannot reach a running
// window. For A both sides are 4, for Enter 40.
static_assert(std::ranges::all_of(kSameKeys, [](const SameKey& key) {
  // The cast brings the enum to int, so that plain numbers are compared.
  return key.usage == static_cast<int>(key.sdl);
}));

}  // namespace

}  // namespace vurek
