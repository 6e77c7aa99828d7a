#include "hosts/window/keys.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <sstream>

#include "console/keyboard.h"
#include "hosts/script/command.h"

namespace vurek {
namespace {

constexpr int N = kNoCharacter;

struct Case {
  SDL_Scancode key;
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
      {SDL_SCANCODE_A, {}, 0x1E, 'a'},
      {SDL_SCANCODE_A, shift(), 0x1E, 'A'},
      {SDL_SCANCODE_A, caps(), 0x1E, 'A'},
      {SDL_SCANCODE_A, {.shift = true, .capsLock = true}, 0x1E, 'a'},
      {SDL_SCANCODE_1, caps(), 0x02, '1'},  // Caps Lock is for letters only
      {SDL_SCANCODE_1, shift(), 0x02, '!'},
      {SDL_SCANCODE_C, ctrl(), 0x2E, 0x03, true},
      {SDL_SCANCODE_A, alt(), 0x1E, N},
      {SDL_SCANCODE_RETURN, {}, 0x1C, 0x0D},
      {SDL_SCANCODE_KP_ENTER, {}, 0x1C, 0x0D},
      {SDL_SCANCODE_ESCAPE, {}, 0x01, 0x1B},
      {SDL_SCANCODE_SPACE, {}, 0x39, ' '},
      {SDL_SCANCODE_F1, {}, 0x3B, 0},
      {SDL_SCANCODE_F10, {}, 0x44, 0},
      {SDL_SCANCODE_F10, alt(), 0x44, 0},
      // The cursor keys, grey or on the keypad, carry the same scan codes; the keypad's give
      // digits with Num Lock (or Shift) alone.
      {SDL_SCANCODE_UP, {}, 0x48, 0},
      {SDL_SCANCODE_UP, num(), 0x48, 0},
      {SDL_SCANCODE_UP, shift(), 0x48, 0},
      {SDL_SCANCODE_UP, ctrl(), 0x48, 0, true},
      {SDL_SCANCODE_LEFT, {}, 0x4B, 0},
      {SDL_SCANCODE_RIGHT, {}, 0x4D, 0},
      {SDL_SCANCODE_DOWN, {}, 0x50, 0},
      {SDL_SCANCODE_KP_8, {}, 0x48, 0},
      {SDL_SCANCODE_KP_8, num(), 0x48, '8'},
      {SDL_SCANCODE_KP_8, shift(), 0x48, '8'},
      {SDL_SCANCODE_KP_8, {.shift = true, .numLock = true}, 0x48, 0},
      {SDL_SCANCODE_KP_4, num(), 0x4B, '4'},
      {SDL_SCANCODE_KP_6, num(), 0x4D, '6'},
      {SDL_SCANCODE_KP_2, num(), 0x50, '2'},
      {SDL_SCANCODE_KP_5, {}, 0x4C, N},
      {SDL_SCANCODE_KP_MINUS, {}, 0x4A, '-'},
      {SDL_SCANCODE_HOME, num(), 0x47, 0},
      // Ctrl+Break from Pause or Scroll Lock; Shift with them makes it no break.
      {SDL_SCANCODE_PAUSE, ctrl(), 0x46, N, true},
      {SDL_SCANCODE_SCROLLLOCK, ctrl(), 0x46, N, true},
      {SDL_SCANCODE_PAUSE, {.shift = true, .ctrl = true}, 0x46, N, false},
      {SDL_SCANCODE_LSHIFT, {}, 0x2A, N},
      {SDL_SCANCODE_RCTRL, ctrl(), 0x1D, N, true},
  };
  for (const Case& c : cases) {
    const auto press = pcKeyPress(c.key, c.modifiers);
    ASSERT_TRUE(press.has_value()) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(*press, (KeyPress{c.scan, c.character, c.ctrlOnly})) << SDL_GetScancodeName(c.key);
  }
}

TEST(PcKeyPress, KeysThePcLacks) {
  EXPECT_FALSE(pcKeyPress(SDL_SCANCODE_PAUSE, {}).has_value());
  EXPECT_FALSE(pcKeyPress(SDL_SCANCODE_F11, {}).has_value());
  EXPECT_FALSE(pcKeyPress(SDL_SCANCODE_LGUI, {}).has_value());
  EXPECT_FALSE(pcKeyPress(SDL_SCANCODE_UNKNOWN, {}).has_value());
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

// Every press the window can make, written as a script line and read back, has the same effect
// on the game; only a few presses with no name in the script cannot be written.
TEST(ScriptLineFor, ReadsBackToTheSameEffect) {
  int unwritable = 0;  // the two are found, so the check above runs
  for (int key = 0; key < SDL_NUM_SCANCODES; ++key) {
    for (int bits = 0; bits < 32; ++bits) {
      const KeyModifiers modifiers{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                   (bits & 8) != 0, (bits & 16) != 0};
      const auto press = pcKeyPress(key, modifiers);
      if (!press) continue;
      const std::string line = scriptLineFor(*press);
      const Effect effect = effectOf(*press);
      if (line.empty()) {
        EXPECT_EQ(effect, (Effect{false, 0, -1})) << SDL_GetScancodeName(SDL_Scancode(key));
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
          << SDL_GetScancodeName(SDL_Scancode(key)) << " bits " << bits << " as '" << line << "'";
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
