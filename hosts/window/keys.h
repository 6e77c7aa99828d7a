#pragma once
// The window's keyboard: SDL's scancodes as the PC's set-1 scan codes with the character codes
// the keyboard buffer gets.
#include <optional>

#include "hosts/script/keynames.h"

namespace vurek {

// The shift state a press is read with.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The PC key for an SDL scancode (SDL_Scancode's value), read with `modifiers`; nothing for keys
// the PC keyboard lacks and for Pause without Ctrl. Ctrl+Pause is Ctrl+Break, as Ctrl+Scroll
// Lock is.
std::optional<KeyPress> pcKeyPress(int sdlScancode, const KeyModifiers& modifiers);

}  // namespace vurek
