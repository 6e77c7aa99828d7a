#pragma once
// The window's keyboard: SDL's scancodes as the PC's set-1 scan codes with the character codes
// the keyboard buffer gets, and key presses as lines of the headless script format (for
// recording and replay).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurek {

// One key press as the keyboard intake takes it (see keyboardPress).
struct KeyPress {
  std::uint8_t scanCode = 0;
  int character = 0;  // kNoCharacter for presses that put nothing into the buffer
  bool ctrlOnly = false;
  bool operator==(const KeyPress&) const = default;
};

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

// The script line that gives the same press to the game: "key NAME" or "type TEXT"; empty for a
// press that delivers nothing and traps nothing; a "# " comment for the few presses the script
// has no words for.
std::string scriptLineFor(const KeyPress& press);

// The presses of a script's "key NAME" (false for an unknown name) and "type TEXT" (code page
// 866 bytes).
bool pressesOfKeyName(std::string_view name, std::vector<KeyPress>& out);
std::vector<KeyPress> pressesOfTypedBytes(std::string_view bytes);

}  // namespace vurek
