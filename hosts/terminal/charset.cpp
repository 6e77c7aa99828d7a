/*
 * Decides which bytes a terminal gets for each code page 866 byte, for UTF-8 or for another
 * character set. charsetOfLocale() finds the name of the set from the locale or the environment
 * and builds a CellCharset, whose constructor fills the glyph table once. For a set other than
 * UTF-8 it tries each character through Converter, which wraps iconv, and falls back step by step
 * to a Latin letter, the terminal's line drawing, a similar glyph and at last "?". It also decodes
 * the set's upper 128 bytes into keyCharacters_.
 */
#include "hosts/terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/codepage.h"

namespace vurek {

namespace {

// One UTF-8 character's code point (the text holds exactly one).
char32_t codePoint(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (lead < 0x80) return lead;
  const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The mask keeps the lead byte's payload bits. For D0 AF the length is 2 and the mask 0x1F,
  // which leaves 0x10; with 0x2F from the second byte that gives 0x42F.
  char32_t character = lead & (0x7F >> length);
  for (int i = 1; i < length && i < static_cast<int>(utf8.size()); ++i) {
    character = character << 6 | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  }
  return character;
}

// Writes at most three bytes, so the character must lie below 0x10000, as those in nearerGlyphs()
// do. U+2592 becomes E2 96 92.
std::string utf8Of(char32_t character) {
  std::string out;
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | character >> 6);
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | character >> 12);
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
  return out;
}

// Covers the C0 controls, DEL and the C1 range, which a terminal may act on instead of showing.
bool isControl(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

// Conversions to and from the terminal's set.
class Converter {
 public:
  // iconv_open() takes the target set first. Either call can fail by itself, for instance for an
  // unknown name, so ok() must be asked before any conversion.
  explicit Converter(const std::string& codeset)
      : to_(iconv_open(codeset.c_str(), "UTF-8")), from_(iconv_open("UTF-32LE", codeset.c_str())) {}
  ~Converter() {
    if (ok()) {
      iconv_close(to_);
      iconv_close(from_);
    } else {
      if (to_ != kFailed) iconv_close(to_);
      if (from_ != kFailed) iconv_close(from_);
    }
  }
  // A copy would close the same iconv handles a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return to_ != kFailed && from_ != kFailed; }

  // `utf8` (one character) in the set, where the set has it and prints it: it reads back as the
  // same character, not a control.
  bool encode(const std::string& utf8, std::string& out) {
    std::string bytes;
    // Success alone is not enough, since iconv may put a substitute in place of a character the
    // set lacks. Reading the bytes back shows that; `out` is written only after all checks have
    // passed.
    if (!run(to_, utf8, bytes) || bytes.empty()) return false;
    std::string back;
    if (!run(from_, bytes, back) || back.size() != 4) return false;
    const char32_t character = decodeUtf32(back);
    if (isControl(character) || character != codePoint(utf8)) return false;
    out = bytes;
    return true;
  }
  // The character one byte stands for, or 0.
  char32_t decodeByte(unsigned char byte) {
    // A byte that is only the start of a longer character is incomplete input, on which iconv
    // fails, so it gives 0 too.
    std::string back;
    if (!run(from_, std::string(1, static_cast<char>(byte)), back) || back.size() != 4) return 0;
    const char32_t character = decodeUtf32(back);
    return isControl(character) ? 0 : character;
  }

 private:
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);
  // Needs four bytes, lowest first; both callers check the size before.
  static char32_t decodeUtf32(const std::string& bytes) {
    return static_cast<char32_t>(
        static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
        static_cast<unsigned char>(bytes[2]) << 16 | static_cast<unsigned char>(bytes[3]) << 24);
  }
  static bool run(iconv_t conversion, const std::string& in, std::string& out) {
    // Puts the conversion back in its initial state, as an earlier call may have failed half way.
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    // iconv() wants a pointer to characters that are not const, hence the copy.
    std::vector<char> input(in.begin(), in.end());
    char buffer[32];
    char* inAt = input.data();
    std::size_t inLeft = input.size();
    char* outAt = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(conversion, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
      return false;
    }
    // In a set with shift states this adds the bytes that return to the initial state, so each
    // glyph can be sent on its own, in any order.
    if (iconv(conversion, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
      return false;
    }
    out.assign(buffer, static_cast<std::size_t>(outAt - buffer));
    return inLeft == 0;
  }
  iconv_t to_;
  iconv_t from_;
};

// The terminal's line-drawing character (VT100's names) nearest a block or box glyph, or 0.
char lineDrawingFor(char32_t character) {
  // The result is a name to look up in the profile's acsc, not the byte to send. Double and mixed
  // lines share the names of the single ones, so U'╔' and U'┌' both give 'l'.
  switch (character) {
    case U'─':
    case U'═':
      return 'q';
    case U'│':
    case U'║':
      return 'x';
    case U'┌':
    case U'╔':
    case U'╒':
    case U'╓':
      return 'l';
    case U'┐':
    case U'╗':
    case U'╕':
    case U'╖':
      return 'k';
    case U'└':
    case U'╚':
    case U'╘':
    case U'╙':
      return 'm';
    case U'┘':
    case U'╝':
    case U'╛':
    case U'╜':
      return 'j';
    case U'├':
    case U'╠':
    case U'╞':
    case U'╟':
      return 't';
    case U'┤':
    case U'╣':
    case U'╡':
    case U'╢':
      return 'u';
    case U'┬':
    case U'╦':
    case U'╤':
    case U'╥':
      return 'w';
    case U'┴':
    case U'╩':
    case U'╧':
    case U'╨':
      return 'v';
    case U'┼':
    case U'╬':
    case U'╪':
    case U'╫':
      return 'n';
    case U'░':
    case U'▒':
    case U'▓':
      return 'a';
    case U'█':
    case U'▀':
    case U'▄':
    case U'▌':
    case U'▐':
      return '0';
    case U'·':
    case U'∙':
      return '~';
    case U'°':
      return 'f';
    case U'±':
      return 'g';
    case U'≥':
      return 'z';
    case U'≤':
      return 'y';
    default:
      return 0;
  }
}

// Glyphs the set may have in place of one it lacks, nearest first, then an ASCII one.
std::u32string_view nearerGlyphs(char32_t character) {
  // The caller takes the first glyph that works. Each list ends in an ASCII character, which needs
  // no conversion, so the search does not come up empty.
  switch (character) {
    case U'▓':
      return U"▒░█#";
    case U'▒':
      return U"▓░#";
    case U'░':
      return U"▒▓.";
    case U'█':
      return U"▓▒#";
    case U'▀':
    case U'▄':
    case U'▌':
    case U'▐':
    case U'■':
      return U"█▓▒#";
    case U'☺':
    case U'☻':
      return U"@";
    case U'▶':
    case U'►':
    case U'→':
      return U">";
    case U'◀':
    case U'◄':
    case U'←':
      return U"<";
    case U'↑':
    case U'▲':
      return U"^";
    case U'↓':
    case U'▼':
      return U"v";
    case U'↕':
    case U'↨':
      return U"|";
    case U'↔':
      return U"-";
    case U'√':
      return U"v";
    case U'∙':
    case U'·':
      return U".";
    case U'°':
      return U"o";
    case U'№':
      return U"N";
    case U'¤':
      return U"*";
    default:
      break;
  }
  // What is left of the box-drawing range here is corners, junctions and the like, for which '+'
  // stands.
  if (character >= 0x2500 && character <= 0x257F) {
    if (character == U'─' || character == U'═') return U"-";
    if (character == U'│' || character == U'║') return U"|";
    return U"+";
  }
  return U"?";
}

}  // namespace

// One character for one letter, so that a cell stays one column wide. The table is indexed by the
// distance from the first letter: U'Ж' is 6 on from U'А', finds 'j' and returns 'J'. An apostrophe
// has no capital and stays as it is. U'ё' and U'Ё' lie outside the ranges and are handled apart; 0
// means no letter known here.
char latinLetterFor(char32_t character) {
  static constexpr char kSmall[] = "abvgdejzijklmnoprstufhccww'y'eua";  // а ... я
  if (character >= U'а' && character <= U'я') return kSmall[character - U'а'];
  if (character >= U'А' && character <= U'Я') {
    const char small = kSmall[character - U'А'];
    return small >= 'a' && small <= 'z' ? static_cast<char>(small - 'a' + 'A') : small;
  }
  if (character == U'ё') return 'e';
  if (character == U'Ё') return 'E';
  return 0;
}

// The UTF-8 table: each byte is converted directly, without any of the fallbacks of the other
// constructor.
CellCharset::CellCharset() {
  for (int byte = 0; byte < 256; ++byte) {
    glyphs_[byte].bytes = cp866ToUtf8(std::string(1, static_cast<char>(byte)));
  }
}

CellCharset::CellCharset(const std::string& codeset, const TerminalProfile& profile)
    : utf8_(false), codeset_(codeset) {
  Converter converter(codeset);
  const bool known = converter.ok();
  Converter ascii("ASCII");
  // When iconv does not know the set, ASCII takes its place for the glyphs, and the upper key
  // bytes stand for nothing (0).
  Converter& to = known ? converter : ascii;
  if (!known) codeset_ = "ASCII";
  for (int byte = 0x80; byte < 0x100; ++byte) {
    keyCharacters_[byte - 0x80] =
        known ? converter.decodeByte(static_cast<unsigned char>(byte)) : 0;
  }
  // Whether the set has Cyrillic at all (a set without a few of the letters still shows them).
  std::string probe;
  // One letter in either case missing is taken as no Cyrillic.
  transliterates_ = !to.encode("Я", probe) || !to.encode("я", probe);
  for (int byte = 0; byte < 256; ++byte) {
    CellGlyph& glyph = glyphs_[byte];
    const std::string utf8 = cp866ToUtf8(std::string(1, static_cast<char>(byte)));
    const char32_t character = codePoint(utf8);
    if (character < 0x80 && !isControl(character)) {
      glyph.bytes = utf8;  // every set in use has ASCII
      continue;
    }
    // The order of the attempts matters: the set's own character comes first, and letters turn
    // Latin before any drawing is tried. A failed encode() leaves glyph.bytes untouched.
    if (to.encode(utf8, glyph.bytes)) continue;
    if (const char latin = latinLetterFor(character)) {
      glyph.bytes = std::string(1, latin);
      continue;
    }
    const char drawing = lineDrawingFor(character);
    if (drawing != 0 && !profile.acsc.empty()) {
      const std::string& pairs = profile.acsc;
      bool found = false;
      // acsc holds pairs of a name and the byte to send for it; an odd character at the end is
      // ignored. Only printable ASCII is accepted as the byte sent. With "qqxx", U'─' finds 'q'
      // and sends 'q' with lineDrawing set, which makes CellRenderer switch sets around it.
      for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
        const auto sent = static_cast<unsigned char>(pairs[at + 1]);
        if (pairs[at] == drawing && sent >= 0x20 && sent < 0x7F) {
          glyph.bytes = std::string(1, pairs[at + 1]);
          glyph.lineDrawing = true;
          found = true;
          break;
        }
      }
      if (found) continue;
    }
    glyph.bytes = "?";
    // For U'█' in a set without any shades this tries U'▓' and U'▒' and ends at '#'.
    for (const char32_t nearer : nearerGlyphs(character)) {
      std::string bytes;
      if (nearer < 0x80 || to.encode(utf8Of(nearer), bytes)) {
        glyph.bytes = nearer < 0x80 ? std::string(1, static_cast<char>(nearer)) : bytes;
        break;
      }
    }
  }
}

// Takes what stands between the dot and an '@': "ru_RU.KOI8-R@x" gives "KOI8-R". A null name or
// one without a dot gives "".
std::string codesetOfLocaleName(const char* name) {
  if (name == nullptr) return "";
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return "";
  std::string codeset(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return codeset;
}

// A locale that is not null must already be in force, as nl_langinfo() reports on the current one
// and not on the name passed. "C" and "POSIX" get the UTF-8 table at once, without asking for
// their set.
CellCharset charsetOfLocale(const TerminalProfile& profile, const char* locale) {
  std::string codeset;
  if (locale != nullptr) {
    if (std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) return CellCharset();
    if (const char* set = nl_langinfo(CODESET)) codeset = set;
  } else {
    // The locale is not installed: its name says the set all the same.
    const char* name = nullptr;
    // The order is the one in which the C library weighs these variables; an empty one counts as
    // unset.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value && *value) {
        name = value;
        break;
      }
    }
    codeset = codesetOfLocaleName(name);
  }
  // Folded only for the comparison, so that "utf8", "UTF-8" and "utf_8" match alike. The
  // constructor gets the name as it was spelled, since iconv has to recognise it. With no name at
  // all, UTF-8 is assumed.
  std::string folded;
  for (const char c : codeset) {
    if (c != '-' && c != '_')
      folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (codeset.empty() || folded == "UTF8") return CellCharset();
  return CellCharset(codeset, profile);
}

}  // namespace vurek
