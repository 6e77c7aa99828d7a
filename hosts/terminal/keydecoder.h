#pragma once
// The keys of a terminal: the bytes it sends (xterm's escape sequences, UTF-8 text, control
// characters) turned into the PC key presses they stand for, scan code and character code, as
// the keyboard intake takes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/script/keynames.h"

namespace vurek {

// Ctrl+Z: in a terminal it suspends the program (or says it cannot), and is no key.
bool isSuspendKey(const KeyPress& press);
// Alt+Enter: full screen in the window and the page, where it never reaches the game; a
// terminal has no full screen, and the key is nothing (it does not end a pause either).
bool isFullScreenKey(const KeyPress& press);

// What the decoder gives for what is no PC key press: the Pause key (F12, or a terminal's own
// Pause), the terminal's reports that it gained or lost the focus (CSI ? 1004 h), and its answer
// to a status request (CSI 5 n: CSI 0 n, or CSI 3 n from a terminal that finds itself faulty).
constexpr std::uint8_t kTerminalPause = 0xF0;
constexpr std::uint8_t kTerminalFocusIn = 0xF1;
constexpr std::uint8_t kTerminalFocusOut = 0xF2;
constexpr std::uint8_t kTerminalAnswer = 0xF3;

class TerminalKeyDecoder {
 public:
  // In a single-byte character set (not UTF-8): what each byte from 80h stands for (0: nothing),
  // 128 entries, kept by the caller; null for UTF-8.
  void setEightBitCharacters(const char32_t* table) { eightBit_ = table; }

  // An Esc with nothing after it for this long is the Esc key, not the start of a sequence.
  static constexpr std::int64_t kLoneEscNanos = 50'000'000;

  // Takes bytes that arrived at `nowNanos` and appends the presses they complete. A sequence cut
  // off at the end waits for more bytes, or for expire().
  void feed(std::string_view bytes, std::int64_t nowNanos, std::vector<KeyPress>& out);
  // When the bytes held back become keys (a lone Esc) or are dropped; -1 when none are held.
  std::int64_t deadline() const;
  // At or after deadline(): gives the held-back Esc (or Alt with a key) and drops what is left
  // of a sequence cut short.
  void expire(std::int64_t nowNanos, std::vector<KeyPress>& out);

 private:
  // How far the bytes from `at` make up one key: the bytes taken (0 when more are needed).
  std::size_t decodeOne(std::size_t at, std::vector<KeyPress>& out) const;
  const char32_t* eightBit_ = nullptr;
  std::string held_;
  std::int64_t heldSince_ = 0;
};

}  // namespace vurek
