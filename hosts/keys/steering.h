#pragma once
// The keys the player chose: more keys that steer in play besides the cursor keys (a set by
// name, and keys by their script names), and keys that pause in play. Each is matched by its
// scan code alone, as the game's key traps match, so Shift, Caps Lock and the layout change
// nothing.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/script/keynames.h"

namespace vurek {

// The slots a key can be bound to: the four directions, and the pause.
enum KeySlot : int { kSteerUp = 0, kSteerDown, kSteerLeft, kSteerRight, kPauseSlot, kKeySlots };

struct ChosenKeys {
  std::array<std::vector<std::uint8_t>, kKeySlots> scanCodes;  // by slot

  // The slot a scan code is bound to, or -1.
  int slotOf(std::uint8_t scanCode) const;
  bool empty() const;
};

// The words of the steering sets: "arrows" (the cursor keys and the keypad, which give the
// cursor keys' scan codes: nothing more), "wasd", "hjkl", "digits" (the top row's 8 4 6 2).
// False for another word.
bool addSteeringSet(std::string_view set, ChosenKeys& keys);

// Binds the keys named in `names` (script key names separated by spaces; none is allowed) to
// `slot`, all or none. False with the reason in `why` for a name scripts do not know, a key the
// game needs (F10, Ctrl+Break, Enter, Esc, Backspace), a shift or lock key, or a key that is
// bound to another slot already (a cursor key steers its own way).
bool bindKeys(ChosenKeys& keys, KeySlot slot, std::string_view names, std::string& why);

// The keys of a set and of the lists by slot (names as bindKeys takes them), all checked: false
// with the reason in `why`, which names the slot ("up: ..."), at the first that is wrong.
bool chooseKeys(std::string_view set, const std::array<std::string_view, kKeySlots>& names,
                ChosenKeys& keys, std::string& why);

// The cursor key's PC press for a direction slot (kSteerUp...kSteerRight).
KeyPress cursorPressFor(KeySlot direction);

// The slot's name as the settings and the options call it ("up", "pause").
std::string_view keySlotName(KeySlot slot);

}  // namespace vurek
