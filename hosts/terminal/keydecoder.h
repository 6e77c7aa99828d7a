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

// What the decoder gives for what is no PC key press: the Pause key (F12, or a terminal's own
// Pause), and the terminal's reports that it gained or lost the focus (CSI ? 1004 h).
constexpr std::uint8_t kTerminalPause = 0xF0;
constexpr std::uint8_t kTerminalFocusIn = 0xF1;
constexpr std::uint8_t kTerminalFocusOut = 0xF2;

class TerminalKeyDecoder {
 public:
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
  std::string held_;
  std::int64_t heldSince_ = 0;
};

}  // namespace vurek
