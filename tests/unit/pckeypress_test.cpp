#include "hosts/keys/pckeypress.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "console/keyboard.h"
#include "hosts/keys/domcodes.h"
#include "hosts/script/command.h"

namespace vurek {
namespace {

constexpr int N = kNoCharacter;

struct Case {
  int key;
  KeyModifiers modifiers;
  std::uint8_t scan;
  int character;
  bool ctrlOnly = false;
};

KeyModifiers shift() {
  return {.shift = true};
}
KeyModifiers ctrl() {
  return {.ctrl = true};
}
KeyModifiers alt() {
  return {.alt = true};
}
KeyModifiers caps() {
  return {.capsLock = true};
}
KeyModifiers num() {
  return {.numLock = true};
}

TEST(PcKeyPress, ScanCodesAndCharacterCodes) {
  const Case cases[] = {
      {usb::kKeyA, {}, 0x1E, 'a'},
      {usb::kKeyA, shift(), 0x1E, 'A'},
      {usb::kKeyA, caps(), 0x1E, 'A'},
      {usb::kKeyA, {.shift = true, .capsLock = true}, 0x1E, 'a'},
      {usb::kDigit1, caps(), 0x02, '1'},  // Caps Lock is for letters only
      {usb::kDigit1, shift(), 0x02, '!'},
      {usb::kKeyC, ctrl(), 0x2E, 0x03, true},
      {usb::kKeyA, alt(), 0x1E, N},
      {usb::kEnter, {}, 0x1C, 0x0D},
      {usb::kNumpadEnter, {}, 0x1C, 0x0D},
      {usb::kEscape, {}, 0x01, 0x1B},
      {usb::kSpace, {}, 0x39, ' '},
      {usb::kF1, {}, 0x3B, 0},
      {usb::kF10, {}, 0x44, 0},
      {usb::kF10, alt(), 0x44, 0},
      // The cursor keys, grey or on the keypad, carry the same scan codes; the keypad's give
      // digits with Num Lock (or Shift) alone.
      {usb::kArrowUp, {}, 0x48, 0},
      {usb::kArrowUp, num(), 0x48, 0},
      {usb::kArrowUp, shift(), 0x48, 0},
      {usb::kArrowUp, ctrl(), 0x48, 0, true},
      {usb::kArrowLeft, {}, 0x4B, 0},
      {usb::kArrowRight, {}, 0x4D, 0},
      {usb::kArrowDown, {}, 0x50, 0},
      {usb::kNumpad8, {}, 0x48, 0},
      {usb::kNumpad8, num(), 0x48, '8'},
      {usb::kNumpad8, shift(), 0x48, '8'},
      {usb::kNumpad8, {.shift = true, .numLock = true}, 0x48, 0},
      {usb::kNumpad4, num(), 0x4B, '4'},
      {usb::kNumpad6, num(), 0x4D, '6'},
      {usb::kNumpad2, num(), 0x50, '2'},
      {usb::kNumpad5, {}, 0x4C, N},
      {usb::kNumpadSubtract, {}, 0x4A, '-'},
      {usb::kHome, num(), 0x47, 0},
      // Ctrl+Break from Pause or Scroll Lock; Shift with them makes it no break.
      {usb::kPause, ctrl(), 0x46, N, true},
      {usb::kScrollLock, ctrl(), 0x46, N, true},
      {usb::kPause, {.shift = true, .ctrl = true}, 0x46, N, false},
      {usb::kShiftLeft, {}, 0x2A, N},
      {usb::kControlRight, ctrl(), 0x1D, N, true},
  };
  for (const Case& c : cases) {
    const auto press = pcKeyPress(c.key, c.modifiers);
    ASSERT_TRUE(press.has_value()) << "usage " << c.key;
    EXPECT_EQ(*press, (KeyPress{c.scan, c.character, c.ctrlOnly})) << "usage " << c.key;
  }
}

TEST(PcKeyPress, KeysThePcLacks) {
  EXPECT_FALSE(pcKeyPress(usb::kPause, {}).has_value());
  EXPECT_FALSE(pcKeyPress(usb::kF11, {}).has_value());
  EXPECT_FALSE(pcKeyPress(usb::kMetaLeft, {}).has_value());
  EXPECT_FALSE(pcKeyPress(0, {}).has_value());
  EXPECT_FALSE(pcKeyPress(usb::kNumpadDecimal + 1, {}).has_value());
}

// A key whose character on the player's layout is a Latin letter types that letter; every other
// key types what its place on the US layout types, so the digits keep their keys.
TEST(PcKeyPress, LettersComeFromThePlayersLayout) {
  struct LayoutCase {
    int usage;          // where the key is
    char32_t onLayout;  // its character on the layout
    KeyModifiers modifiers;
    int character;  // what it types
  };
  const LayoutCase cases[] = {
      {usb::kKeyQ, U'a', {}, 'a'},  // AZERTY
      {usb::kKeyQ, U'a', shift(), 'A'},
      {usb::kKeyQ, U'A', {}, 'a'},  // a layout reporting the capital
      {usb::kKeyQ, U'a', caps(), 'A'},
      {usb::kKeyQ, U'a', ctrl(), 0x01},
      {usb::kSemicolon, U'm', {}, 'm'},         // AZERTY's M beside L
      {usb::kKeyM, U',', {}, 'm'},              // AZERTY's comma keeps the US M
      {usb::kKeyY, U'z', {}, 'z'},              // QWERTZ
      {usb::kDigit1, U'&', {}, '1'},            // AZERTY's digit row: still the class digits
      {usb::kDigit2, U'\u00E9', shift(), '@'},  // é is no Latin letter of A-Z
      {usb::kKeyQ, U'\u0439', {}, 'q'},         // a Cyrillic layout: the US letter as before
      {usb::kKeyQ, 0, {}, 'q'},                 // nothing known of the layout
  };
  for (const LayoutCase& c : cases) {
    const auto press = pcKeyPress(usageOnLayout(c.usage, c.onLayout), c.modifiers);
    ASSERT_TRUE(press.has_value()) << "usage " << c.usage;
    EXPECT_EQ(press->character, c.character) << "usage " << c.usage << " as " << int(c.onLayout);
  }
}

// Each key the page knows is one key, of its own, that gives a PC press (Pause with Ctrl).
TEST(DomCodes, EachNamesAKeyOfItsOwnThatGivesAPress) {
  std::set<std::string_view> codes;
  std::set<int> usages;
  for (const DomCode& key : domCodes()) {
    EXPECT_TRUE(codes.insert(key.code).second) << key.code;
    EXPECT_TRUE(usages.insert(key.usage).second) << key.code;
    EXPECT_EQ(usageOfDomCode(key.code), key.usage);
    EXPECT_TRUE(pcKeyPress(key.usage, ctrl()).has_value()) << key.code;
  }
  EXPECT_EQ(usageOfDomCode("KeyA"), usb::kKeyA);
  EXPECT_EQ(usageOfDomCode("NumpadEnter"), usb::kNumpadEnter);
  EXPECT_EQ(usageOfDomCode("F11"), -1);
  EXPECT_EQ(usageOfDomCode("MetaLeft"), -1);
  EXPECT_EQ(usageOfDomCode(""), -1);
}

// What the keyboard intake makes of a press: a break request, the trapped key it would set
// pending, and what it puts into the buffer.
struct Effect {
  bool breaks;
  int trapScan;
  int buffered;  // -1 nothing, else character * 256 + scan code when the character is 0
  bool operator==(const Effect&) const = default;
};

Effect effectOf(const KeyPress& press) {
  const bool trappable = (press.scanCode >= kScanF1 && press.scanCode <= kScanF10) ||
                         press.scanCode == kScanUp || press.scanCode == kScanDown ||
                         press.scanCode == kScanLeft || press.scanCode == kScanRight;
  const bool breaks = press.scanCode == kScanBreak && press.ctrlOnly;
  int buffered = -1;
  if (!breaks && press.character != kNoCharacter) {
    buffered = press.character != 0 ? press.character * 256 : press.scanCode;
  }
  return {breaks, trappable ? press.scanCode : 0, buffered};
}

// Every press a front end can make, written as a script line and read back, has the same effect
// on the game; only a few presses with no name in the script cannot be written.
TEST(ScriptLineFor, ReadsBackToTheSameEffect) {
  int unwritable = 0;  // the two are found, so the check above runs
  for (int key = 0; key < 256; ++key) {
    for (int bits = 0; bits < 32; ++bits) {
      const KeyModifiers modifiers{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                   (bits & 8) != 0, (bits & 16) != 0};
      const auto press = pcKeyPress(key, modifiers);
      if (!press) continue;
      const std::string line = scriptLineFor(*press);
      const Effect effect = effectOf(*press);
      if (line.empty()) {
        EXPECT_EQ(effect, (Effect{false, 0, -1})) << "usage " << key;
        continue;
      }
      if (line[0] == '#') {
        // Shift+Tab and Ctrl+2 enter as 0 and a scan code that has no name in the script.
        ++unwritable;
        EXPECT_EQ(press->character, 0) << line;
        EXPECT_TRUE(press->scanCode == 0x0F || press->scanCode == 0x03) << line;
        continue;
      }
      std::istringstream script(line + "\n");
      std::vector<ScriptCommand> commands;
      std::string error;
      ASSERT_TRUE(readScript(script, commands, error)) << line << ": " << error;
      ASSERT_EQ(commands.size(), 1u) << line;
      ASSERT_EQ(commands[0].presses.size(), 1u) << line;
      EXPECT_EQ(effectOf(commands[0].presses[0]), effect)
          << "usage " << key << " bits " << bits << " as '" << line << "'";
    }
  }
  EXPECT_GT(unwritable, 0);
}

TEST(ScriptLineFor, NamesTheUsualKeys) {
  EXPECT_EQ(scriptLineFor({kScanUp, 0}), "key Up");
  EXPECT_EQ(scriptLineFor({kScanUp, '8'}), "key KP8");
  EXPECT_EQ(scriptLineFor({kScanF10, 0}), "key F10");
  EXPECT_EQ(scriptLineFor({0x1E, 'a'}), "key a");
  EXPECT_EQ(scriptLineFor({0x39, ' '}), "key Space");
  EXPECT_EQ(scriptLineFor({0x1C, 0x0D}), "key Enter");
  EXPECT_EQ(scriptLineFor({0x1E, 0x01, true}), "type ☺");
  EXPECT_EQ(scriptLineFor({kScanBreak, kNoCharacter, true}), "key CtrlBreak");
  EXPECT_EQ(scriptLineFor({0x2A, kNoCharacter}), "");
}

}  // namespace
}  // namespace vurek
