#include "hosts/terminal/keydecoder.h"

#include "console/codepage.h"
#include "console/keyboard.h"
#include "console/pckeys.h"

namespace vurek {

namespace {

constexpr char kEsc = 0x1B;

// The keypad's scan codes, the digit keys by their digit.
constexpr std::uint8_t kKeypadDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                               0x4C, 0x4D, 0x47, 0x48, 0x49};
constexpr std::uint8_t kScanKeypad5 = 0x4C;
constexpr std::uint8_t kScanKeypadMinus = 0x4A;
constexpr std::uint8_t kScanKeypadPlus = 0x4E;
constexpr std::uint8_t kScanKeypadStar = 0x37;
constexpr std::uint8_t kScanSlash = 0x35;

// The Russian keyboard's letters on the keys of the Latin ones, by scan code from 10h: the
// letter a Cyrillic character is typed with gives its scan code.
using namespace std::string_view_literals;
constexpr std::u32string_view kRussianKeys = U"йцукенгшщзхъ\0\0фывапролджэё\0\0ячсмитьбю"sv;

KeyPress grey(std::uint8_t scanCode, bool ctrlOnly = false) {
  return KeyPress{scanCode, 0, ctrlOnly};
}

KeyPress functionKey(int number, bool ctrlOnly = false) {
  return KeyPress{static_cast<std::uint8_t>(kScanF1 + number - 1), 0, ctrlOnly};
}

// The press of one byte below 80h.
KeyPress asciiPress(unsigned char byte) {
  switch (byte) {
    case 0x00:
      return KeyPress{0x03, 0, true};  // Ctrl+2 (Ctrl+Space, Ctrl+@)
    case 0x03:
      return KeyPress{kScanBreak, kNoCharacter, true};  // Ctrl+C stands for Ctrl+Break
    case 0x08:
    case 0x7F:
      return KeyPress{kScanBackspace, 0x08};
    case 0x09:
      return KeyPress{kScanTab, 0x09};
    case 0x0D:
      return KeyPress{kScanEnter, 0x0D};
    case 0x1B:
      return KeyPress{kScanEsc, 0x1B};
    case 0x1C:
      return KeyPress{0x2B, 0x1C, true};  // Ctrl+Backslash
    case 0x1D:
      return KeyPress{0x1B, 0x1D, true};  // Ctrl+]
    case 0x1E:
      return KeyPress{0x07, 0x1E, true};  // Ctrl+6
    case 0x1F:
      return KeyPress{0x0C, 0x1F, true};  // Ctrl+-
    default:
      break;
  }
  if (byte < 0x20) {  // Ctrl with a letter
    const auto letter = pcKeyTyping(static_cast<unsigned char>('a' + byte - 1));
    return KeyPress{letter->scanCode, byte, true};
  }
  const auto key = pcKeyTyping(byte);
  return KeyPress{key ? key->scanCode : std::uint8_t{0}, byte};
}

// A character of more than one UTF-8 byte: its code page 866 byte, typed on the key that
// carries it; nothing for characters the code page lacks.
bool unicodePress(char32_t character, KeyPress& press) {
  const int byte = cp866ByteOf(character);
  if (byte < 0x80) return false;  // the code page's symbols below 80h are not typed
  press = KeyPress{0, byte};
  const auto at = kRussianKeys.find(character);
  if (at != std::u32string_view::npos) {
    press.scanCode = static_cast<std::uint8_t>(0x10 + at);
  } else {
    // A capital letter: on the key of its small letter.
    const int small = character == U'Ё'                        ? U'ё'
                      : character >= U'А' && character <= U'Я' ? character + 0x20
                                                               : 0;
    const auto smallAt =
        small ? kRussianKeys.find(static_cast<char32_t>(small)) : std::u32string_view::npos;
    if (smallAt != std::u32string_view::npos)
      press.scanCode = static_cast<std::uint8_t>(0x10 + smallAt);
  }
  return true;
}

// Xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4); Ctrl alone is 5.
bool ctrlOnlyModifier(int modifier) {
  return modifier == 5;
}

// A control sequence "ESC [ params final" of a key; false for one that is no key.
bool csiPress(const std::vector<int>& params, char final, KeyPress& press) {
  const int first = params.empty() ? 1 : params[0];
  const int modifier = params.size() >= 2 ? params[1] : 1;
  const bool ctrl = ctrlOnlyModifier(modifier);
  switch (final) {
    case 'A':
      return press = grey(kScanUp, ctrl), true;
    case 'B':
      return press = grey(kScanDown, ctrl), true;
    case 'C':
      return press = grey(kScanRight, ctrl), true;
    case 'D':
      return press = grey(kScanLeft, ctrl), true;
    case 'H':
      return press = grey(kScanHome, ctrl), true;
    case 'F':
      return press = grey(kScanEnd, ctrl), true;
    case 'E':
      return press = KeyPress{kScanKeypad5, kNoCharacter}, true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return press = functionKey(final - 'P' + 1, ctrl), true;
    case 'Z':
      return press = KeyPress{kScanTab, 0}, true;  // Shift+Tab
    case 'I':
      return press = KeyPress{kTerminalFocusIn, kNoCharacter}, true;
    case 'O':
      return press = KeyPress{kTerminalFocusOut, kNoCharacter}, true;
    case 'n':
      if (params.size() != 1 || (first != 0 && first != 3)) return false;
      return press = KeyPress{kTerminalAnswer, kNoCharacter}, true;
    case 'u':
      // A terminal that reports keys by their code: the Pause key's.
      if (first != 57362) return false;
      return press = KeyPress{kTerminalPause, kNoCharacter}, true;
    case '~':
      break;
    default:
      return false;
  }
  switch (first) {
    case 1:
    case 7:
      return press = grey(kScanHome, ctrl), true;
    case 2:
      return press = grey(kScanInsert, ctrl), true;
    case 3:
      return press = grey(kScanDelete, ctrl), true;
    case 4:
    case 8:
      return press = grey(kScanEnd, ctrl), true;
    case 5:
      return press = grey(kScanPageUp, ctrl), true;
    case 6:
      return press = grey(kScanPageDown, ctrl), true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return press = functionKey(first - 10, ctrl), true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return press = functionKey(first - 11, ctrl), true;
    case 24:
      // F12, which the PC keyboard here lacks, is the Pause key of terminals that send none.
      return press = KeyPress{kTerminalPause, kNoCharacter}, true;
    default:
      return false;  // F11 and beyond: keys the PC keyboard lacks
  }
}

// "ESC O final": the cursor and function keys in application mode, and the application
// keypad.
bool ss3Press(char final, KeyPress& press) {
  if (final >= 'p' && final <= 'y') {
    const int digit = final - 'p';
    return press = KeyPress{kKeypadDigitScan[digit], '0' + digit}, true;
  }
  switch (final) {
    case 'n':
      return press = KeyPress{kScanDelete, '.'}, true;
    case 'M':
      return press = KeyPress{kScanEnter, 0x0D}, true;
    case 'k':
      return press = KeyPress{kScanKeypadPlus, '+'}, true;
    case 'm':
      return press = KeyPress{kScanKeypadMinus, '-'}, true;
    case 'j':
      return press = KeyPress{kScanKeypadStar, '*'}, true;
    case 'o':
      return press = KeyPress{kScanSlash, '/'}, true;
    case 'l':
      return press = asciiPress(','), true;
    case 'X':
      return press = asciiPress('='), true;
    default:
      return csiPress({}, final, press);
  }
}

// With Alt, a key with a character code gives nothing; one without stays 0 and the scan code.
KeyPress withAlt(KeyPress press) {
  if (press.character != 0) press.character = kNoCharacter;
  press.ctrlOnly = false;
  return press;
}

}  // namespace

bool isSuspendKey(const KeyPress& press) {
  return press.character == 0x1A && press.ctrlOnly;
}

bool isFullScreenKey(const KeyPress& press) {
  return press.scanCode == kScanEnter && press.character == kNoCharacter && !press.ctrlOnly;
}

namespace {

// Each of these reads one key from the bytes at `at` and appends its press, if it gives one;
// it returns the bytes taken, 0 while the bytes end before the key does.

// A byte from 80h in a single-byte character set (`eightBit`: what each stands for).
std::size_t decodeEightBit(const char32_t* eightBit, unsigned char lead,
                           std::vector<KeyPress>& out) {
  KeyPress press;
  const char32_t character = eightBit[lead - 0x80];
  if (character != 0 && unicodePress(character, press)) out.push_back(press);
  return 1;
}

// A character in UTF-8; bytes that are not UTF-8 are dropped.
std::size_t decodeUtf8(const std::string& bytes, std::size_t at, std::vector<KeyPress>& out) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (length == 0) return 1;  // not UTF-8: dropped
  char32_t character = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return 0;
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return i;  // cut short: dropped
    character = character << 6 | (next & 0x3F);
  }
  KeyPress press;
  if (unicodePress(character, press)) out.push_back(press);
  return length;
}

// ESC O and the final byte (SS3), with modifier digits that some terminals put before it.
std::size_t decodeSs3(const std::string& bytes, std::size_t at, std::vector<KeyPress>& out) {
  std::size_t i = at + 2;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;
  if (i >= bytes.size()) return 0;
  KeyPress press;
  if (ss3Press(bytes[i], press)) out.push_back(press);
  return i + 1 - at;
}

// ESC [ (CSI): its parameters and final byte; also the Linux console's F1-F5, ESC [ [ A-E.
std::size_t decodeCsi(const std::string& bytes, std::size_t at, std::vector<KeyPress>& out) {
  const std::size_t size = bytes.size();
  std::size_t i = at + 2;
  if (i < size && bytes[i] == '[') {
    if (i + 1 >= size) return 0;
    const char final = bytes[i + 1];
    if (final >= 'A' && final <= 'E') out.push_back(functionKey(final - 'A' + 1));
    return i + 2 - at;
  }
  std::vector<int> params;
  int value = -1;
  bool privateMarker = false;
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 999999) value = 999999;
    } else if (c == ';' || c == ':') {
      params.push_back(value < 0 ? 1 : value);
      value = -1;
    } else if (c >= 0x3C && c <= 0x3F) {
      privateMarker = true;  // reports, not keys
    } else if (c >= 0x20 && c <= 0x2F) {
      privateMarker = true;  // intermediate bytes: no key of ours has them
    } else if (c >= 0x40 && c <= 0x7E) {
      if (value >= 0) params.push_back(value);
      KeyPress press;
      if (!privateMarker && csiPress(params, static_cast<char>(c), press)) out.push_back(press);
      return i + 1 - at;
    } else {
      return i - at;  // broken off (another Esc, a control byte): dropped up to here
    }
  }
  return 0;
}

}  // namespace

std::size_t TerminalKeyDecoder::decodeOne(std::size_t at, std::vector<KeyPress>& out) const {
  const std::string& bytes = held_;
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead >= 0x80)
    return eightBit_ ? decodeEightBit(eightBit_, lead, out) : decodeUtf8(bytes, at, out);
  if (lead != kEsc) {
    out.push_back(asciiPress(lead));
    return 1;
  }
  // Esc: the key itself, or the start of a sequence, or Alt with the next key.
  if (at + 1 >= bytes.size()) return 0;
  const char second = bytes[at + 1];
  if (second == kEsc) {
    out.push_back(asciiPress(0x1B));
    return 1;
  }
  if (second == 'O') return decodeSs3(bytes, at, out);
  if (second == '[') return decodeCsi(bytes, at, out);
  // Alt with a key: Esc and the key's own bytes.
  std::vector<KeyPress> inner;
  const std::size_t taken = decodeOne(at + 1, inner);
  if (taken == 0) return 0;
  for (const KeyPress& press : inner) out.push_back(withAlt(press));
  return 1 + taken;
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::int64_t nowNanos,
                              std::vector<KeyPress>& out) {
  if (bytes.empty()) return;
  if (!held_.empty() && nowNanos >= deadline()) expire(nowNanos, out);
  if (held_.empty()) heldSince_ = nowNanos;
  held_.append(bytes);
  std::size_t at = 0;
  while (at < held_.size()) {
    const std::size_t taken = decodeOne(at, out);
    if (taken == 0) break;
    at += taken;
  }
  held_.erase(0, at);
  if (at > 0) heldSince_ = nowNanos;
}

std::int64_t TerminalKeyDecoder::deadline() const {
  return held_.empty() ? -1 : heldSince_ + kLoneEscNanos;
}

void TerminalKeyDecoder::expire(std::int64_t nowNanos, std::vector<KeyPress>& out) {
  (void)nowNanos;
  if (held_.empty()) return;
  if (held_[0] == kEsc) {
    if (held_.size() == 1) {
      out.push_back(asciiPress(0x1B));
    } else if (held_.size() == 2 && (held_[1] == '[' || held_[1] == 'O')) {
      out.push_back(withAlt(asciiPress(static_cast<unsigned char>(held_[1]))));
    }
  }
  held_.clear();  // what is left is a sequence cut short: dropped
}

}  // namespace vurek
