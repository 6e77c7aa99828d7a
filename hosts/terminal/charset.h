#pragma once
// The characters of the cells in the terminal's character set: code page 866 bytes as UTF-8, or,
// in a locale of another set (KOI8-R, ISO-8859-5, CP866, plain ASCII), as that set's bytes, with
// stand-ins for what the set lacks. Nothing is sent that the set does not print.
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/terminal/terminfo.h"

namespace vurek {

// What one code page 866 byte becomes in the terminal.
struct CellGlyph {
  std::string bytes;         // the character in the terminal's set
  bool lineDrawing = false;  // a character of the terminal's line-drawing set (smacs ... rmacs)
};

class CellCharset {
 public:
  // UTF-8: every character as it is.
  CellCharset();
  // The set named `codeset` (as nl_langinfo(CODESET) names it), through iconv. Where iconv does
  // not know the set, plain ASCII. `profile` gives the terminal's line-drawing set.
  CellCharset(const std::string& codeset, const TerminalProfile& profile);

  const CellGlyph& of(std::uint8_t byte) const { return glyphs_[byte]; }
  bool utf8() const { return utf8_; }
  // Whether Cyrillic letters are shown in Latin ones (the set has none).
  bool transliterates() const { return transliterates_; }
  const std::string& codeset() const { return codeset_; }
  // What a byte from 80h the terminal sends stands for in a single-byte set (0: nothing); null
  // for UTF-8, which the key decoder reads itself.
  const char32_t* keyCharacters() const { return utf8_ ? nullptr : keyCharacters_; }

 private:
  CellGlyph glyphs_[256];
  char32_t keyCharacters_[128] = {};
  bool utf8_ = true;
  bool transliterates_ = false;
  std::string codeset_ = "UTF-8";
};

// The set of the locale the process runs in; `locale` is what setlocale(LC_CTYPE, "") returned.
// The C and POSIX locales count as UTF-8: the terminal behind them usually is. A locale this
// machine lacks (setlocale failed) still names its set: "ru_RU.KOI8-R" is KOI8-R.
CellCharset charsetOfLocale(const TerminalProfile& profile, const char* locale);

// The set a locale's name gives ("ru_RU.KOI8-R@x": "KOI8-R"); "" where it names none.
std::string codesetOfLocaleName(const char* name);

// The Latin letter that stands for a Cyrillic one, or 0 for any other character.
char latinLetterFor(char32_t character);

}  // namespace vurek
