#include "hosts/terminal/keydecoder.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"

namespace vurek {
namespace {

constexpr int N = kNoCharacter;

std::vector<KeyPress> decode(std::string_view bytes) {
  TerminalKeyDecoder decoder;
  std::vector<KeyPress> presses;
  decoder.feed(bytes, 0, presses);
  decoder.expire(TerminalKeyDecoder::kLoneEscNanos, presses);
  return presses;
}

std::string describe(const std::vector<KeyPress>& presses) {
  std::string text;
  for (const KeyPress& press : presses) {
    char one[48];
    std::snprintf(one, sizeof one, "[%02X %d%s]", press.scanCode, press.character,
                  press.ctrlOnly ? " ctrl" : "");
    text += one;
  }
  return text;
}

struct Case {
  const char* bytes;
  std::vector<KeyPress> presses;
};

TEST(TerminalKeyDecoder, SequencesGiveThePcKeys) {
  const Case cases[] = {
      // Text and the keys with control characters.
      {"a", {{0x1E, 'a'}}},
      {"A", {{0x1E, 'A'}}},
      {"9", {{0x0A, '9'}}},
      {"!", {{0x02, '!'}}},
      {" ", {{0x39, ' '}}},
      {"\r", {{0x1C, 0x0D}}},
      {"\t", {{0x0F, 0x09}}},
      {"\x7f", {{0x0E, 0x08}}},
      {"\x08", {{0x0E, 0x08}}},
      {"\x01", {{0x1E, 0x01, true}}},
      {"\x1a", {{0x2C, 0x1A, true}}},
      {"\x1f", {{0x0C, 0x1F, true}}},
      // Ctrl+C stands for Ctrl+Break.
      {"\x03", {{kScanBreak, N, true}}},
      // The cursor keys, normal and application mode, with modifiers.
      {"\x1b[A", {{0x48, 0}}},
      {"\x1b[B", {{0x50, 0}}},
      {"\x1b[C", {{0x4D, 0}}},
      {"\x1b[D", {{0x4B, 0}}},
      {"\x1bOA", {{0x48, 0}}},
      {"\x1bOD", {{0x4B, 0}}},
      {"\x1b[1;5A", {{0x48, 0, true}}},
      {"\x1b[1;2D", {{0x4B, 0}}},
      // Home, End, Insert, Delete, Page Up, Page Down in their several forms.
      {"\x1b[H", {{0x47, 0}}},
      {"\x1bOH", {{0x47, 0}}},
      {"\x1b[1~", {{0x47, 0}}},
      {"\x1b[7~", {{0x47, 0}}},
      {"\x1b[F", {{0x4F, 0}}},
      {"\x1b[4~", {{0x4F, 0}}},
      {"\x1b[8~", {{0x4F, 0}}},
      {"\x1b[2~", {{0x52, 0}}},
      {"\x1b[3~", {{0x53, 0}}},
      {"\x1b[5~", {{0x49, 0}}},
      {"\x1b[6~", {{0x51, 0}}},
      // F1-F10: xterm, the older vt220 forms, the Linux console.
      {"\x1bOP", {{0x3B, 0}}},
      {"\x1bOS", {{0x3E, 0}}},
      {"\x1b[1;2P", {{0x3B, 0}}},
      {"\x1b[11~", {{0x3B, 0}}},
      {"\x1b[14~", {{0x3E, 0}}},
      {"\x1b[15~", {{0x3F, 0}}},
      {"\x1b[17~", {{0x40, 0}}},
      {"\x1b[20~", {{0x43, 0}}},
      {"\x1b[21~", {{0x44, 0}}},
      {"\x1b[21;5~", {{0x44, 0, true}}},
      {"\x1b[[A", {{0x3B, 0}}},
      {"\x1b[[E", {{0x3F, 0}}},
      // F11 and reports other than the focus are no keys of the PC's.
      {"\x1b[23~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[57361u", {}},
      // F12 and a Pause reported by its code pause; the focus reports come through.
      {"\x1b[24~", {{kTerminalPause, N}}},
      {"\x1b[57362u", {{kTerminalPause, N}}},
      {"\x1b[I", {{kTerminalFocusIn, N}}},
      {"\x1b[O", {{kTerminalFocusOut, N}}},
      // The answers to a status request come through; other reports ending in n do not.
      {"\x1b[0n", {{kTerminalAnswer, N}}},
      {"\x1b[3n", {{kTerminalAnswer, N}}},
      {"\x1b[n", {}},
      {"\x1b[?0n", {}},
      {"\x1b[5n", {}},
      // The application keypad: the keypad's scan codes with their digits.
      {"\x1bOx", {{0x48, '8'}}},
      {"\x1bOt", {{0x4B, '4'}}},
      {"\x1bOv", {{0x4D, '6'}}},
      {"\x1bOr", {{0x50, '2'}}},
      {"\x1bOp", {{0x52, '0'}}},
      {"\x1bOu", {{0x4C, '5'}}},
      {"\x1bOn", {{0x53, '.'}}},
      {"\x1bOM", {{0x1C, 0x0D}}},
      {"\x1bOk", {{0x4E, '+'}}},
      {"\x1bOm", {{0x4A, '-'}}},
      {"\x1bOj", {{0x37, '*'}}},
      {"\x1bOo", {{0x35, '/'}}},
      {"\x1b[E", {{0x4C, N}}},
      // Esc alone, twice, and as Alt.
      {"\x1b", {{0x01, 0x1B}}},
      {"\x1b\x1b", {{0x01, 0x1B}, {0x01, 0x1B}}},
      {"\x1bx", {{0x2D, N}}},
      {"\x1b[", {{0x1A, N}}},
      // UTF-8: Cyrillic letters on the keys of the Russian layout, with their code page 866
      // codes; characters the code page lacks, and broken UTF-8, give nothing.
      {"й", {{0x10, 0xA9}}},
      {"Й", {{0x10, 0x89}}},
      {"я", {{0x2C, 0xEF}}},
      {"ё", {{0x29, 0xF1}}},
      {"Ё", {{0x29, 0xF0}}},
      {"ъ", {{0x1B, 0xEA}}},
      {"ю", {{0x34, 0xEE}}},
      {"░", {{0x00, 0xB0}}},
      {"€", {}},
      {"☺", {}},
      {"\xff", {}},
      {"\xd0", {}},
      {"\xd0"
       "a",
       {{0x1E, 'a'}}},
      // Several keys in one read, a broken-off sequence dropped.
      {"ab\x1b[Ac", {{0x1E, 'a'}, {0x30, 'b'}, {0x48, 0}, {0x2E, 'c'}}},
      {"\x1b[1\x1b[B", {{0x50, 0}}},
  };
  for (const Case& c : cases) {
    const std::string_view bytes = c.bytes;
    EXPECT_EQ(describe(decode(bytes)), describe(c.presses))
        << "bytes: " << testing::PrintToString(std::string(bytes));
  }
  // Ctrl+Space sends a zero byte: Ctrl+2, which enters as 0 and its scan code.
  EXPECT_EQ(describe(decode(std::string_view("\0", 1))), describe({{0x03, 0, true}}));
}

TEST(TerminalKeyDecoder, LoneEscWaitsForTheTimeout) {
  TerminalKeyDecoder decoder;
  std::vector<KeyPress> presses;
  decoder.feed("\x1b", 1000, presses);
  EXPECT_TRUE(presses.empty());
  EXPECT_EQ(decoder.deadline(), 1000 + TerminalKeyDecoder::kLoneEscNanos);
  // The rest of a sequence in the next read, before the timeout: one key.
  decoder.feed("[", 2000, presses);
  decoder.feed("B", 3000, presses);
  EXPECT_EQ(describe(presses), describe({{0x50, 0}}));
  EXPECT_EQ(decoder.deadline(), -1);

  // After the timeout the Esc is a key, and what follows is a key of its own.
  presses.clear();
  decoder.feed("\x1b", 10'000, presses);
  decoder.feed("x", 10'000 + TerminalKeyDecoder::kLoneEscNanos, presses);
  EXPECT_EQ(describe(presses), describe({{0x01, 0x1B}, {0x2D, 'x'}}));

  // A UTF-8 character split over two reads.
  presses.clear();
  decoder.feed("\xd0", 20'000, presses);
  EXPECT_TRUE(presses.empty());
  decoder.feed("\xb9", 20'001, presses);
  EXPECT_EQ(describe(presses), describe({{0x10, 0xA9}}));

  // A sequence cut short by the timeout is dropped whole.
  presses.clear();
  decoder.feed("\x1b[2", 30'000, presses);
  decoder.expire(30'000 + TerminalKeyDecoder::kLoneEscNanos, presses);
  EXPECT_TRUE(presses.empty());
  EXPECT_EQ(decoder.deadline(), -1);
}

TEST(TerminalKeyDecoder, EightBitSetAndCtrlZ) {
  // KOI8-R: one byte a letter, on the Russian keyboard's keys; bytes the set leaves empty and
  // the escape sequences as before.
  char32_t koi8[128] = {};
  koi8[0xCA - 0x80] = U'й';
  koi8[0xF1 - 0x80] = U'Я';
  TerminalKeyDecoder decoder;
  decoder.setEightBitCharacters(koi8);
  std::vector<KeyPress> presses;
  decoder.feed("\xca\xf1\x80\x1b[Bz", 0, presses);
  EXPECT_EQ(describe(presses), describe({{0x10, 0xA9}, {0x2C, 0x9F}, {0x50, 0}, {0x2C, 'z'}}));

  // Ctrl+Z is no key for the game: the terminal host takes it.
  const std::vector<KeyPress> ctrlZ = decode("\x1a");
  ASSERT_EQ(ctrlZ.size(), 1u);
  EXPECT_TRUE(isSuspendKey(ctrlZ[0]));
  EXPECT_FALSE(isSuspendKey(decode("z")[0]));
  EXPECT_FALSE(isSuspendKey(decode("\x1b\x1a")[0]));  // Alt+Ctrl+Z
  EXPECT_TRUE(isFullScreenKey(decode("\x1b\r")[0]));  // Alt+Enter
  EXPECT_FALSE(isFullScreenKey(decode("\r")[0]));
  EXPECT_FALSE(isFullScreenKey(decode("\x1b\x1b")[0]));
}

}  // namespace
}  // namespace vurek
