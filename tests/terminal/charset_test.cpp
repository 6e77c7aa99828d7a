#include "hosts/terminal/charset.h"

#include <gtest/gtest.h>

#include "console/codepage.h"

namespace vurek {
namespace {

// Takes one character; of a longer text only the first byte would count.
std::uint8_t cp866(std::string_view utf8) {
  std::string byte;
  EXPECT_TRUE(utf8ToCp866(utf8, byte));
  return static_cast<std::uint8_t>(byte.at(0));
}

TerminalProfile withoutLineDrawing() {
  TerminalProfile profile = xtermProfile();
  profile.acsc.clear();
  return profile;
}

TEST(CellCharset, EachSetShowsWhatItHasAndStandInsForTheRest) {
  struct Case {
    const char* codeset;
    bool lineDrawing;    // the terminal has a line-drawing set
    const char* glyph;   // a character of the game
    std::string bytes;   // what the terminal gets for it
    // Compared along with the bytes, since "a" from the line-drawing set is a checkerboard and
    // otherwise a plain letter.
    bool drawn = false;  // from the line-drawing set
  };
  const Case cases[] = {
      {"KOI8-R", true, "Я", "\xF1"},
      {"KOI8-R", true, "▓", "\x92"},  // KOI8-R has the blocks
      {"KOI8-R", true, "☺", "@"},
      {"KOI8-R", true, "▶", ">"},
      {"KOI8-R", true, "◀", "<"},
      {"KOI8-R", true, "↑", "^"},
      {"KOI8-R", true, "↓", "v"},
      {"ISO-8859-5", true, "Я", "\xCF"},
      {"ISO-8859-5", true, "▓", "a", true},  // the terminal's checkerboard
      {"ISO-8859-5", true, "═", "q", true},
      {"ISO-8859-5", false, "▓", "#"},
      {"ISO-8859-5", false, "╔", "+"},
      {"CP866", true, "▓", "\xB2"},
      {"CP866", true, "☺", "@"},       // below 20h the set has controls, not glyphs
      {"ISO-8859-1", true, "Я", "A"},  // no Cyrillic: Latin letters
      {"ISO-8859-1", true, "ж", "j"},
      {"ISO-8859-1", true, "░", "a", true},
      {"ISO-8859-1", false, "█", "#"},
      {"ISO-8859-1", true, "z", "z"},
  };
  for (const Case& c : cases) {
    const CellCharset charset(c.codeset, c.lineDrawing ? xtermProfile() : withoutLineDrawing());
    const CellGlyph& glyph = charset.of(cp866(c.glyph));
    EXPECT_EQ(glyph.bytes, c.bytes) << c.codeset << " " << c.glyph;
    EXPECT_EQ(glyph.lineDrawing, c.drawn) << c.codeset << " " << c.glyph;
  }
  EXPECT_FALSE(CellCharset("KOI8-R", xtermProfile()).transliterates());
  EXPECT_TRUE(CellCharset("ISO-8859-1", xtermProfile()).transliterates());
  // A set iconv does not know: ASCII.
  const CellCharset unknown("NO-SUCH-SET", xtermProfile());
  EXPECT_EQ(unknown.of(cp866("Я")).bytes, "A");
  EXPECT_TRUE(unknown.transliterates());
}

TEST(CellCharset, NothingOutsideWhatTheSetPrints) {
  // ISO-8859-5's 80h-9Fh are control characters; nothing below 20h either.
  const CellCharset charset("ISO-8859-5", withoutLineDrawing());
  for (int byte = 0; byte < 256; ++byte) {
    for (const char c : charset.of(static_cast<std::uint8_t>(byte)).bytes) {
      // Where char is signed, CFh would compare as -49 and fail the test against 20h.
      const auto sent = static_cast<unsigned char>(c);
      EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && !(sent >= 0x80 && sent <= 0x9F))
          << "byte " << byte << " sends " << static_cast<int>(sent);
    }
  }
}

TEST(CellCharset, TheKeysOfASingleByteSet) {
  const CellCharset koi8("KOI8-R", xtermProfile());
  ASSERT_NE(koi8.keyCharacters(), nullptr);
  // The table starts at 80h, so F1h is entry 113.
  EXPECT_EQ(koi8.keyCharacters()[0xF1 - 0x80], U'Я');
  EXPECT_EQ(koi8.keyCharacters()[0xC1 - 0x80], U'а');
  EXPECT_EQ(CellCharset().keyCharacters(), nullptr);  // UTF-8: read as UTF-8
  EXPECT_EQ(CellCharset().of(cp866("▓")).bytes, "▓");
}

TEST(CellCharset, TheSetOfALocaleThisMachineLacks) {
  // The set's name stands between the "." and an optional "@"; without a "." the result is empty.
  EXPECT_EQ(codesetOfLocaleName("ru_RU.KOI8-R"), "KOI8-R");
  EXPECT_EQ(codesetOfLocaleName("sr_RS.ISO-8859-5@latin"), "ISO-8859-5");
  EXPECT_EQ(codesetOfLocaleName("ru_RU"), "");
  EXPECT_EQ(codesetOfLocaleName(nullptr), "");
  // setlocale failed: the name in LC_ALL says the set.
  setenv("LC_ALL", "xx_XX.KOI8-R", 1);
  EXPECT_EQ(charsetOfLocale(xtermProfile(), nullptr).codeset(), "KOI8-R");
  setenv("LC_ALL", "xx_XX.utf8", 1);
  EXPECT_TRUE(charsetOfLocale(xtermProfile(), nullptr).utf8());
  setenv("LC_ALL", "xx_XX", 1);
  EXPECT_TRUE(charsetOfLocale(xtermProfile(), nullptr).utf8());
  // The environment belongs to the whole process, so LC_ALL is removed before the next check and
  // the tests that follow.
  unsetenv("LC_ALL");
  EXPECT_TRUE(charsetOfLocale(xtermProfile(), "C").utf8());
}

TEST(CellCharset, LatinLetters) {
  const std::u32string russian = U"Ваше имя: ЩЁЪ";
  std::string latin;
  // A zero means there is no Latin letter: the blanks and the colon are kept as they are. Each
  // letter gives exactly one, so "ш" and "Щ" both end up as a w.
  for (const char32_t c : russian)
    latin += latinLetterFor(c) ? latinLetterFor(c) : static_cast<char>(c);
  EXPECT_EQ(latin, "Vawe ima: WE'");
}

}  // namespace
}  // namespace vurek
