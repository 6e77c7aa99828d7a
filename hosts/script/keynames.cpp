/*
 * Translates between script words and key presses in both directions. pressesOfKeyName and
 * pressesOfTypedBytes turn names and text into presses; scriptLineFor looks for a line that gives
 * a press back, trying the named keys first, then the function keys, then the bare character. Both
 * directions share the tables below, so a name added to kNamedKeys is at once read and written.
 */
#include "hosts/script/keynames.h"

#include <cstdio>

#include "console/codepage.h"
#include "console/keyboard.h"
#include "console/pckeys.h"

namespace vurek {

namespace {

struct NamedKey {
  std::string_view name;
  KeyPress press;
};

// The keypad digits share the arrows' scan codes and differ by character alone: Up has 0 where KP8
// has '8'. Lookups by press must therefore compare both.
constexpr NamedKey kNamedKeys[] = {
    {"Space", {kScanSpace, ' '}},
    {"Enter", {kScanEnter, 0x0D}},
    {"Esc", {kScanEsc, 0x1B}},
    {"Backspace", {kScanBackspace, 0x08}},
    {"Tab", {kScanTab, 0x09}},
    {"Up", {kScanUp, 0}},
    {"Down", {kScanDown, 0}},
    {"Left", {kScanLeft, 0}},
    {"Right", {kScanRight, 0}},
    {"Home", {kScanHome, 0}},
    {"End", {kScanEnd, 0}},
    {"PgUp", {kScanPageUp, 0}},
    {"PgDn", {kScanPageDown, 0}},
    {"Ins", {kScanInsert, 0}},
    {"Del", {kScanDelete, 0}},
    {"KP8", {kScanUp, '8'}},
    {"KP4", {kScanLeft, '4'}},
    {"KP6", {kScanRight, '6'}},
    {"KP2", {kScanDown, '2'}},
    {"Shift", {kScanLeftShift, kNoCharacter}},
    {"CtrlBreak", {kScanBreak, kNoCharacter, true}},
};

constexpr std::string_view kFunctionKeys[] = {"F1", "F2", "F3", "F4", "F5",
                                              "F6", "F7", "F8", "F9", "F10"};

bool isFunctionKey(std::uint8_t scan) {
  return scan >= kScanF1 && scan <= kScanF10;
}
bool isTrappableScanCode(std::uint8_t scan) {
  return isFunctionKey(scan) || scan == kScanUp || scan == kScanLeft || scan == kScanRight ||
         scan == kScanDown;
}
// `scan` must be a function key's, as it indexes the table: kScanF1 + 2 gives "key F3".
std::string functionKeyLine(std::uint8_t scan) {
  return "key " + std::string(kFunctionKeys[scan - kScanF1]);
}

}  // namespace

// Adds to `out` without clearing it, so that one "key" line can collect several names; an unknown
// name leaves it as it was. Names match by exact case.
bool pressesOfKeyName(std::string_view name, std::vector<KeyPress>& out) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == name) return out.push_back(named.press), true;
  }
  for (std::size_t n = 0; n < std::size(kFunctionKeys); ++n) {
    if (kFunctionKeys[n] == name) {
      return out.push_back({static_cast<std::uint8_t>(kScanF1 + n), 0}), true;
    }
  }
  // From '!' to '~': a space separates words and so has to be named "Space".
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) {
    for (const KeyPress& press : pressesOfTypedBytes(name)) out.push_back(press);
    return true;
  }
  return false;
}

std::vector<KeyPress> pressesOfTypedBytes(std::string_view bytes) {
  std::vector<KeyPress> presses;
  presses.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // pcKeyTyping is asked about ASCII only; a byte it has no key for gets scan code 0, as do the
    // bytes from 0x80 up.
    const auto key = byte < 0x80 ? pcKeyTyping(byte) : std::nullopt;
    presses.push_back({key ? key->scanCode : std::uint8_t{0}, byte});
  }
  return presses;
}

std::string scriptLineFor(const KeyPress& press) {
  if (press.scanCode == kScanBreak && press.ctrlOnly) return "key CtrlBreak";
  const bool trappable = isTrappableScanCode(press.scanCode);
  if (press.character == kNoCharacter) {
    // Nothing enters the buffer; only a trapped key would notice the press.
    if (!trappable) return "";
    if (isFunctionKey(press.scanCode)) return functionKeyLine(press.scanCode);
  }
  for (const NamedKey& named : kNamedKeys) {
    // CtrlBreak is left out here, having been dealt with at the top.
    if (named.press.scanCode == press.scanCode && named.press.character == press.character &&
        !named.press.ctrlOnly) {
      return "key " + std::string(named.name);
    }
  }
  if (press.character == 0 && isFunctionKey(press.scanCode)) {
    return functionKeyLine(press.scanCode);
  }
  // A trappable key is kept out, since a line with just its character would lose the scan code
  // that a trap goes by.
  if (press.character > 0 && !trappable) {
    // The game sees the character alone: typing it gives the same.
    const auto byte = static_cast<unsigned char>(press.character);
    if (byte > ' ' && byte < 0x7F) return "key " + std::string(1, static_cast<char>(byte));
    // For a space or a byte outside ASCII: "type" keeps the rest of its line as it stands, so even
    // a lone space survives.
    return "type " + cp866ToUtf8(std::string(1, static_cast<char>(byte)));
  }
  char text[96];
  // The leading "#" makes ScriptReader skip this line on replay.
  std::snprintf(text, sizeof text,
                "# a press the script cannot give: scan code %02Xh, character %d", press.scanCode,
                press.character);
  return text;
}

}  // namespace vurek
