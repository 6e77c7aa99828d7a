#pragma once
// The keys of the PC keyboard: scan codes of set 1 and the character codes each key gives in the
// keyboard buffer, by shift state (US layout).
#include <cstdint>
#include <optional>
#include <string_view>

namespace vurek {

struct PcKey {
  std::uint8_t scanCode;
  int normal;  // character code; 0 for keys that enter as 0 and the scan code; kNoCharacter
  int shift;   // with Shift (or Caps Lock for letters)
  int ctrl;    // with Ctrl
};

// The key with this scan code, if the table has it.
const PcKey* pcKeyByScanCode(std::uint8_t scanCode);
// The key and shift state that type an ASCII character; nothing for other characters.
struct TypedKey {
  std::uint8_t scanCode;
  bool shift;
  bool ctrl;
};
std::optional<TypedKey> pcKeyTyping(unsigned char character);

// Scan codes of the named keys the game and the hosts use.
constexpr std::uint8_t kScanEsc = 0x01;
constexpr std::uint8_t kScanBackspace = 0x0E;
constexpr std::uint8_t kScanTab = 0x0F;
constexpr std::uint8_t kScanEnter = 0x1C;
constexpr std::uint8_t kScanCtrl = 0x1D;
constexpr std::uint8_t kScanLeftShift = 0x2A;
constexpr std::uint8_t kScanRightShift = 0x36;
constexpr std::uint8_t kScanAlt = 0x38;
constexpr std::uint8_t kScanSpace = 0x39;
constexpr std::uint8_t kScanCapsLock = 0x3A;
constexpr std::uint8_t kScanNumLock = 0x45;
constexpr std::uint8_t kScanHome = 0x47;
constexpr std::uint8_t kScanPageUp = 0x49;
constexpr std::uint8_t kScanEnd = 0x4F;
constexpr std::uint8_t kScanPageDown = 0x51;
constexpr std::uint8_t kScanInsert = 0x52;
constexpr std::uint8_t kScanDelete = 0x53;

}  // namespace vurek
