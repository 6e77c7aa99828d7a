#pragma once
// The key names of the script language: the presses a "key NAME" or a "type TEXT" gives the
// keyboard, and the line that gives a press back (for recordings).
#include <cstdint>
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

// The presses of one key name (false for a name the script does not know): a single printable
// ASCII character, Space, Enter, Esc, Backspace, Tab, F1-F10, Up, Down, Left, Right, Home, End,
// PgUp, PgDn, Ins, Del, KP8, KP4, KP6, KP2, Shift, CtrlBreak.
bool pressesOfKeyName(std::string_view name, std::vector<KeyPress>& out);

// The presses that type code page 866 bytes: ASCII as on a US keyboard, other characters with
// their character code and no key's scan code.
std::vector<KeyPress> pressesOfTypedBytes(std::string_view bytes);

// The script line that gives the same press to the game: "key NAME" or "type TEXT"; empty for a
// press that delivers nothing and traps nothing; a "# " comment for the few presses the script
// has no words for.
std::string scriptLineFor(const KeyPress& press);

}  // namespace vurek
