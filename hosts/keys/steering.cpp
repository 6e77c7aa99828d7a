/*
 * Turns the names of keys a player picked into scan codes filed by slot, and looks a scan code up
 * again. chooseKeys starts from an empty ChosenKeys, puts in the steering set through
 * addSteeringSet and then the lists of each slot; both ways end in bindKeys, where the rules for a
 * key are checked. bindKeys keeps a scan code in one slot at most, which is why slotOf may stop at
 * the first match. The cursor keys are built in and get no entry, so empty() can hold while they
 * still steer.
 */
#include "hosts/keys/steering.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/pckeys.h"
#include "hosts/keys/pckeypress.h"

namespace vurek {

namespace {

// In the order of kSteerUp to kSteerRight: cursorSlotOf returns an index of this array as a slot,
// and cursorPressFor uses a slot as an index.
constexpr std::uint8_t kCursorScanCodes[] = {kScanUp, kScanDown, kScanLeft, kScanRight};

struct SteeringSet {
  std::string_view word;
  std::string_view keys[4];  // up, down, left, right
};

// The empty names of "arrows" bind nothing but make the word a known one, so addSteeringSet
// accepts it.
constexpr SteeringSet kSets[] = {
    {"arrows", {"", "", "", ""}},
    {"wasd", {"w", "s", "a", "d"}},
    {"hjkl", {"k", "j", "h", "l"}},
    {"digits", {"8", "2", "4", "6"}},
};

// The keys without which the player could not end the game or finish the name entry.
bool isNeededKey(std::uint8_t scan) {
  return scan == kScanF10 || scan == kScanBreak || scan == kScanEnter || scan == kScanEsc ||
         scan == kScanBackspace;
}

int cursorSlotOf(std::uint8_t scan) {
  for (int slot = 0; slot < 4; ++slot) {
    if (kCursorScanCodes[slot] == scan) return slot;
  }
  return -1;
}

}  // namespace

// Slots are tried in order; an unbound code, a cursor key's included, gives -1.
int ChosenKeys::slotOf(std::uint8_t scanCode) const {
  for (int slot = 0; slot < kKeySlots; ++slot) {
    const auto& codes = scanCodes[static_cast<std::size_t>(slot)];
    if (std::find(codes.begin(), codes.end(), scanCode) != codes.end()) return slot;
  }
  return -1;
}

bool ChosenKeys::empty() const {
  return std::all_of(scanCodes.begin(), scanCodes.end(),
                     [](const std::vector<std::uint8_t>& codes) { return codes.empty(); });
}

std::string_view keySlotName(KeySlot slot) {
  constexpr std::string_view kNames[] = {"up", "down", "left", "right", "pause"};
  return slot >= 0 && slot < kKeySlots ? kNames[slot] : "?";
}

bool addSteeringSet(std::string_view word, ChosenKeys& keys) {
  for (const SteeringSet& set : kSets) {
    if (set.word != word) continue;
    for (int slot = 0; slot < 4; ++slot) {
      std::string why;
      // The reason is dropped here. A key already bound to another slot makes this false with the
      // earlier directions left bound; chooseKeys avoids that by calling with no keys bound.
      if (!bindKeys(keys, static_cast<KeySlot>(slot), set.keys[slot], why)) return false;
    }
    return true;
  }
  return false;
}

bool bindKeys(ChosenKeys& keys, KeySlot slot, std::string_view names, std::string& why) {
  // Codes gather here and reach `keys` after the last name has passed, so a wrong name leaves
  // `keys` as it was.
  std::vector<std::uint8_t> codes;
  while (!names.empty()) {
    const std::size_t start = names.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    names.remove_prefix(start);
    const std::string_view name = names.substr(0, names.find_first_of(" \t"));
    names.remove_prefix(name.size());
    std::string shown = "'";
    shown.append(name).append("'");

    std::vector<KeyPress> presses;
    if (!pressesOfKeyName(name, presses) || presses.size() != 1) {
      why = "no key is called " + shown +
            " (the names of scripts: a letter or digit, Space, "
            "Tab, F1-F9, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, KP8...)";
      return false;
    }
    const std::uint8_t scan = presses.front().scanCode;
    if (isNeededKey(scan)) {
      why = shown +
            " cannot be bound: the game needs it (F10, Ctrl+Break, Enter, Esc and "
            "Backspace stay what they are)";
      return false;
    }
    if (scan == 0 || isShiftOrLockScanCode(scan)) {
      why = shown + " cannot be bound: it changes how other keys read";
      return false;
    }
    const int cursor = cursorSlotOf(scan);
    // A cursor key counts as bound to its own direction: Up is accepted for kSteerUp and refused
    // for the other slots, the pause included.
    const int bound = cursor >= 0 ? cursor : keys.slotOf(scan);
    if (bound >= 0 && bound != slot) {
      why = shown + " is bound to " + std::string(keySlotName(static_cast<KeySlot>(bound))) +
            " already";
      return false;
    }
    // The cursor keys steer whatever is bound; they need no entry.
    if (cursor < 0 && bound < 0 && std::find(codes.begin(), codes.end(), scan) == codes.end()) {
      codes.push_back(scan);
    }
  }
  auto& into = keys.scanCodes[static_cast<std::size_t>(slot)];
  into.insert(into.end(), codes.begin(), codes.end());
  return true;
}

bool chooseKeys(std::string_view set, const std::array<std::string_view, kKeySlots>& names,
                ChosenKeys& keys, std::string& why) {
  keys = ChosenKeys{};
  // The set goes first, so the lists are checked against it: with "wasd", "w" for up adds nothing,
  // while "s" for up fails with "up: 's' is bound to down already".
  if (!addSteeringSet(set, keys)) {
    why = "steer: no set of keys is called '" + std::string(set) + "'";
    return false;
  }
  for (int slot = 0; slot < kKeySlots; ++slot) {
    const auto at = static_cast<KeySlot>(slot);
    if (!bindKeys(keys, at, names[static_cast<std::size_t>(slot)], why)) {
      why = std::string(keySlotName(at)) + ": " + why;
      return false;
    }
  }
  return true;
}

KeyPress cursorPressFor(KeySlot direction) {
  // The array has four entries, so kPauseSlot must not be passed. Character 0 with the scan code
  // is what pcKeyPress gives for the grey cursor keys.
  return {kCursorScanCodes[direction], 0, false};
}

}  // namespace vurek
