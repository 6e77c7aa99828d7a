/*
 * Converts between code page 866 bytes and UTF-8 through the font's table of Unicode characters.
 * Going out, each byte indexes the table; coming back, each decoded character is searched for in
 * it.
 */
#include "console/codepage.h"

#include "console/font.h"

namespace vurek {

namespace {

// Covers characters below 0x10000, in one to three bytes. U+0416, for instance, becomes 0xD0 0x96.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string cp866ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) appendUtf8(out, byte == 0 ? U' ' : kCp866Unicode[byte]);
  return out;
}

int cp866ByteOf(char32_t character) {
  if (character == 0) return 0;
  // Starts at 1 because 0 is answered above; the lowest matching byte wins.
  for (int byte = 1; byte < 256; ++byte) {
    if (kCp866Unicode[byte] == character) return byte;
  }
  // The solid pointers the font has in place of the classic ones.
  if (character == 0x25BA) return 0x10;
  if (character == 0x25C4) return 0x11;
  return -1;
}

bool utf8ToCp866(std::string_view utf8, std::string& out) {
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    // Rejects a stray continuation byte and a sequence cut off by the end of the text, before the
    // loop below reads past it.
    if (length == 0 || at + length > utf8.size()) return false;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + i]);
      if ((next >> 6) != 2) return false;
      c = (c << 6) | (next & 0x3F);
    }
    at += length;
    // ASCII maps to itself without a search, so control characters such as a newline survive.
    const int byte = c < 0x80 ? static_cast<int>(c) : cp866ByteOf(c);
    if (byte < 0) return false;
    out += static_cast<char>(byte);
  }
  return true;
}

}  // namespace vurek
