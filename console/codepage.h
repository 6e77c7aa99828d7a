#pragma once
// Code page 866 text to and from UTF-8.
#include <string>
#include <string_view>

namespace vurek {

// Each byte as its character; bytes 0x00 become spaces.
std::string cp866ToUtf8(std::string_view bytes);
// Each character as its code page 866 byte. Returns false (and leaves `out` partial) when the
// text is not UTF-8 or holds a character code page 866 lacks.
bool utf8ToCp866(std::string_view utf8, std::string& out);
// The code page 866 byte of one Unicode character, or -1.
int cp866ByteOf(char32_t character);

}  // namespace vurek
