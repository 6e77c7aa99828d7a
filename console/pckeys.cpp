#include "console/pckeys.h"

#include "console/keyboard.h"

namespace vurek {

namespace {

constexpr int N = kNoCharacter;

// By scan code: what each key puts into the keyboard buffer. Keys without a character code enter
// as 0 and their scan code; shift keys deliver nothing.
constexpr PcKey kPcKeys[] = {
    {0x01, 0x1B, 0x1B, 0x1B},  // Esc
    {0x02, '1', '!', N},
    {0x03, '2', '@', 0},
    {0x04, '3', '#', N},
    {0x05, '4', '$', N},
    {0x06, '5', '%', N},
    {0x07, '6', '^', 0x1E},
    {0x08, '7', '&', N},
    {0x09, '8', '*', N},
    {0x0A, '9', '(', N},
    {0x0B, '0', ')', N},
    {0x0C, '-', '_', 0x1F},
    {0x0D, '=', '+', N},
    {0x0E, 0x08, 0x08, 0x7F},  // Backspace
    {0x0F, 0x09, 0, N},        // Tab
    {0x10, 'q', 'Q', 0x11},
    {0x11, 'w', 'W', 0x17},
    {0x12, 'e', 'E', 0x05},
    {0x13, 'r', 'R', 0x12},
    {0x14, 't', 'T', 0x14},
    {0x15, 'y', 'Y', 0x19},
    {0x16, 'u', 'U', 0x15},
    {0x17, 'i', 'I', 0x09},
    {0x18, 'o', 'O', 0x0F},
    {0x19, 'p', 'P', 0x10},
    {0x1A, '[', '{', 0x1B},
    {0x1B, ']', '}', 0x1D},
    {0x1C, 0x0D, 0x0D, 0x0A},  // Enter
    {0x1D, N, N, N},           // Ctrl
    {0x1E, 'a', 'A', 0x01},
    {0x1F, 's', 'S', 0x13},
    {0x20, 'd', 'D', 0x04},
    {0x21, 'f', 'F', 0x06},
    {0x22, 'g', 'G', 0x07},
    {0x23, 'h', 'H', 0x08},
    {0x24, 'j', 'J', 0x0A},
    {0x25, 'k', 'K', 0x0B},
    {0x26, 'l', 'L', 0x0C},
    {0x27, ';', ':', N},
    {0x28, '\'', '"', N},
    {0x29, '`', '~', N},
    {0x2A, N, N, N},  // left Shift
    {0x2B, '\\', '|', 0x1C},
    {0x2C, 'z', 'Z', 0x1A},
    {0x2D, 'x', 'X', 0x18},
    {0x2E, 'c', 'C', 0x03},
    {0x2F, 'v', 'V', 0x16},
    {0x30, 'b', 'B', 0x02},
    {0x31, 'n', 'N', 0x0E},
    {0x32, 'm', 'M', 0x0D},
    {0x33, ',', '<', N},
    {0x34, '.', '>', N},
    {0x35, '/', '?', N},
    {0x36, N, N, N},        // right Shift
    {0x37, '*', '*', N},    // keypad *
    {0x38, N, N, N},        // Alt
    {0x39, ' ', ' ', ' '},  // Space
    {0x3A, N, N, N},        // Caps Lock
    {0x3B, 0, 0, 0},
    {0x3C, 0, 0, 0},
    {0x3D, 0, 0, 0},
    {0x3E, 0, 0, 0},
    {0x3F, 0, 0, 0},
    {0x40, 0, 0, 0},
    {0x41, 0, 0, 0},
    {0x42, 0, 0, 0},
    {0x43, 0, 0, 0},
    {0x44, 0, 0, 0},  // F1-F10
    {0x45, N, N, N},  // Num Lock
    {0x46, N, N, N},  // Scroll Lock
    // The keypad without Num Lock; with it, 47h-53h give '7' '8' '9' '-' '4' '5' '6' '+' '1'
    // '2' '3' '0' '.' (the shift column).
    {0x47, 0, '7', 0},
    {0x48, 0, '8', N},
    {0x49, 0, '9', 0},
    {0x4A, '-', '-', N},
    {0x4B, 0, '4', 0},
    {0x4C, N, '5', N},
    {0x4D, 0, '6', 0},
    {0x4E, '+', '+', N},
    {0x4F, 0, '1', 0},
    {0x50, 0, '2', N},
    {0x51, 0, '3', 0},
    {0x52, 0, '0', N},
    {0x53, 0, '.', N},
};

}  // namespace

const PcKey* pcKeyByScanCode(std::uint8_t scanCode) {
  for (const PcKey& key : kPcKeys) {
    if (key.scanCode == scanCode) return &key;
  }
  return nullptr;
}

std::optional<TypedKey> pcKeyTyping(unsigned char character) {
  // Keys whose character is given without Shift come first in the table's columns.
  for (const PcKey& key : kPcKeys) {
    if (key.scanCode >= 0x37) break;  // the main block only
    if (key.normal == character) return TypedKey{key.scanCode, false, false};
  }
  for (const PcKey& key : kPcKeys) {
    if (key.scanCode >= 0x37) break;
    if (key.shift == character) return TypedKey{key.scanCode, true, false};
  }
  if (character == ' ') return TypedKey{kScanSpace, false, false};
  return std::nullopt;
}

}  // namespace vurek
