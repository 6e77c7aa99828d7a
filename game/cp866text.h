#pragma once
// Fixed texts of the game, written in the source as UTF-8 and turned into their code page 866
// bytes while compiling. A character that code page 866 lacks fails the build.
#include <cstddef>
#include <string_view>

namespace vurek {

template <std::size_t N>
struct Cp866Text {
  char bytes[N] = {};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes, size}; }
  constexpr operator std::string_view() const { return view(); }
};

namespace detail {

// The code page 866 byte of one character, or -1.
constexpr int cp866Byte(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= U'А' && c <= U'Я') return 0x80 + static_cast<int>(c - U'А');
  if (c >= U'а' && c <= U'п') return 0xA0 + static_cast<int>(c - U'а');
  if (c >= U'р' && c <= U'я') return 0xE0 + static_cast<int>(c - U'р');
  switch (c) {
    case U'Ё':
      return 0xF0;
    case U'ё':
      return 0xF1;
    case U'░':
      return 0xB0;
    case U'▒':
      return 0xB1;
    case U'▓':
      return 0xB2;
    case U'█':
      return 0xDB;
    case U'▶':
      return 0x10;
    case U'◀':
      return 0x11;
    case U'↑':
      return 0x18;
    case U'↓':
      return 0x19;
    default:
      return -1;
  }
}

}  // namespace detail

// The code page 866 form of a UTF-8 string literal.
template <std::size_t N>
consteval Cp866Text<N> cp866(const char (&utf8)[N]) {
  Cp866Text<N> text;
  for (std::size_t at = 0; at + 1 < N;) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    if (length == 0 || at + length >= N) throw "not UTF-8";
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    }
    at += length;
    const int byte = detail::cp866Byte(c);
    if (byte < 0) throw "a character that code page 866 lacks";
    text.bytes[text.size++] = static_cast<char>(byte);
  }
  return text;
}

}  // namespace vurek
