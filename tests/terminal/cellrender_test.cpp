#include "hosts/terminal/cellrender.h"

#include <gtest/gtest.h>

#include <memory>

#include "console/codepage.h"
#include "hosts/realtime/pauseband.h"

namespace vurek {
namespace {

// A small terminal that understands what the renderer sends: cursor placement and forward
// moves, colours, clearing, and UTF-8 characters. Anything else fails the test.
class ModelTerminal {
 public:
  // Colours are kept as text that also tells how they were sent: "0000aa" for true colour, "p19"
  // for a palette entry, "c9" for one of the 16 standard colours, and "default" where no colour
  // was set.
  struct Place {
    std::string character = " ";
    std::string foreground = "default", background = "default";
    bool bold = false, inverse = false;
  };

  ModelTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), places_(static_cast<std::size_t>(rows * columns)) {}

  void apply(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      if (bytes[at] == '\x1b') {
        ASSERT_LT(at + 1, bytes.size());
        ASSERT_EQ(bytes[at + 1], '[');
        // The search starts past the '[', which itself lies in the range 40h to 7Eh of final bytes
        // and would end the sequence at once.
        std::size_t end = at + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        control(bytes.substr(at + 2, end - at - 2), bytes[end]);
        at = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(bytes[at]);
      // The lead byte gives the length of the UTF-8 character: 1 for "z", 2 for "И" (D0h 98h), 3
      // for "█" (E2h 96h 88h). Whatever its length, a character takes one place.
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // Control characters such as a line feed fail here, so the renderer has to reach another row
      // by placing the cursor.
      ASSERT_GE(lead, 0x20);
      ASSERT_LT(row_, rows_);
      // The model does not wrap. Writing column 80 of 80 leaves column_ at 80, which is allowed;
      // only another character without a cursor move in between fails.
      ASSERT_LT(column_, columns_) << "written past the right edge";
      places_[row_ * columns_ + column_] = {bytes.substr(at, length), foreground_, background_,
                                            bold_, inverse_};
      ++column_;
      // Counts overwritten places again, so a test takes the difference around one apply() to
      // learn how many characters a frame sent.
      ++written_;
      at += length;
    }
  }

  // Turns places counted from 1 into an index: on 25 x 80, at(25, 80) is 24 * 80 + 79 = 1999, the
  // last of 2000.
  const Place& at(int row, int column) const { return places_[(row - 1) * columns_ + column - 1]; }
  // The characters of a row, from column `from` for `count` places.
  std::string text(int row, int from, int count) const {
    std::string out;
    for (int column = from; column < from + count; ++column) out += at(row, column).character;
    return out;
  }
  int written() const { return written_; }

 private:
  void control(const std::string& params, char final) {
    std::vector<int> numbers;
    std::string number;
    // The added ";" closes the last number. A missing number becomes -1, so even empty parameters
    // give one entry and numbers[0] exists in the cases below. Text that does not start as a
    // number, such as "?25", makes std::stoi throw and so fails the test.
    for (char c : params + ";") {
      if (c == ';') {
        numbers.push_back(number.empty() ? -1 : std::stoi(number));
        number.clear();
      } else {
        number += c;
      }
    }
    switch (final) {
      case 'H':
        // The sequence counts from 1 and the model from 0: "6;25" gives row_ 5 and column_ 24. A
        // missing or zero number means the first row or column.
        row_ = numbers.size() >= 1 && numbers[0] > 0 ? numbers[0] - 1 : 0;
        column_ = numbers.size() >= 2 && numbers[1] > 0 ? numbers[1] - 1 : 0;
        break;
      case 'C':
        column_ += numbers[0] > 0 ? numbers[0] : 1;
        break;
      case 'J':
        ASSERT_EQ(numbers[0], 2);
        // Cleared places take the colours set at that moment, so a renderer that relies on
        // clearing for its background must send the colour first. Bold and inverse fall back to
        // false, and the cursor stays where it is.
        for (Place& place : places_) place = {" ", foreground_, background_};
        break;
      case 'm':
        for (std::size_t i = 0; i < numbers.size(); ++i) {
          if (numbers[i] == 0 || numbers[i] == -1) {
            foreground_ = background_ = "default";
            bold_ = inverse_ = false;
          } else if (numbers[i] == 38 || numbers[i] == 48) {
            // Codes 38 and 48 take the numbers after them along. "38;2;0;0;170" stores "0000aa"
            // and skips four numbers, "38;5;19" stores "p19" and skips two; without the skip those
            // numbers would be read as codes of their own.
            std::string& colour = numbers[i] == 38 ? foreground_ : background_;
            ASSERT_LT(i + 1, numbers.size());
            if (numbers[i + 1] == 2) {
              char hex[8];
              std::snprintf(hex, sizeof hex, "%02x%02x%02x", numbers[i + 2], numbers[i + 3],
                            numbers[i + 4]);
              colour = hex;
              i += 4;
            } else {
              ASSERT_EQ(numbers[i + 1], 5);
              colour = "p" + std::to_string(numbers[i + 2]);
              i += 2;
            }
          } else if ((numbers[i] >= 30 && numbers[i] <= 37) ||
                     (numbers[i] >= 90 && numbers[i] <= 97)) {
            // Both ranges end in the colour's digit, and the bright one adds 8: 31 gives "c1", 91
            // gives "c9".
            foreground_ = "c" + std::to_string(numbers[i] % 10 + (numbers[i] >= 90 ? 8 : 0));
          } else if ((numbers[i] >= 40 && numbers[i] <= 47) ||
                     (numbers[i] >= 100 && numbers[i] <= 107)) {
            // The same for backgrounds: 47 gives "c7", 100 gives "c8".
            background_ = "c" + std::to_string(numbers[i] % 10 + (numbers[i] >= 100 ? 8 : 0));
          } else if (numbers[i] == 1 || numbers[i] == 22) {
            bold_ = numbers[i] == 1;
          } else if (numbers[i] == 7 || numbers[i] == 27) {
            inverse_ = numbers[i] == 7;
          } else {
            FAIL() << "unexpected colour code " << numbers[i];
          }
        }
        break;
      default:
        FAIL() << "unexpected sequence " << params << final;
    }
  }

  int rows_, columns_;
  std::vector<Place> places_;
  int row_ = 0, column_ = 0;
  int written_ = 0;
  std::string foreground_ = "default", background_ = "default";
  bool bold_ = false, inverse_ = false;
};

std::unique_ptr<Display> graphicsDisplay(int background) {
  auto shown = std::make_unique<Display>();
  shown->graphics = true;
  shown->background = background;
  return shown;
}

// Writes text from a place counted from 1. After the conversion to code page 866 one byte is one
// character, so the column moves by one cell for each, also for Cyrillic and blocks. The text must
// fit in the row, as nothing here stops at its end.
void put(Display& shown, int row, int column, std::string_view utf8, int foreground) {
  std::string bytes;
  ASSERT_TRUE(utf8ToCp866(utf8, bytes));
  for (char byte : bytes) {
    shown.cells[row - 1][column - 1] =
        Cell{static_cast<std::uint8_t>(byte), static_cast<std::uint8_t>(foreground), true};
    ++column;
  }
}

TEST(CellRenderer, DrawsTheCellsWithTheirCharactersAndColours) {
  auto shown = graphicsDisplay(15);  // light blue-grey
  put(*shown, 6, 25, "██ █", 1);
  put(*shown, 14, 24, "Игра ╔═╗ ░▒▓", 4);
  put(*shown, 25, 80, "z", 14);
  CellRenderer renderer(ColourDepth::kTrueColour);
  ModelTerminal terminal(25, 80);
  terminal.apply(renderer.frame(*shown));

  EXPECT_EQ(terminal.text(6, 25, 4), "██ █");
  EXPECT_EQ(terminal.text(14, 24, 12), "Игра ╔═╗ ░▒▓");
  EXPECT_EQ(terminal.text(25, 80, 1), "z");
  // A block fills its cell: its colour on both sides; a blank shows the background.
  EXPECT_EQ(terminal.at(6, 25).foreground, "0000aa");
  EXPECT_EQ(terminal.at(6, 25).background, "0000aa");
  EXPECT_EQ(terminal.at(6, 27).background, "aaaaff");
  EXPECT_EQ(terminal.at(14, 24).foreground, "aa0000");
  EXPECT_EQ(terminal.at(14, 24).background, "aaaaff");
  EXPECT_EQ(terminal.at(1, 1).background, "aaaaff");
  EXPECT_EQ(terminal.at(25, 80).foreground, "ffff55");

  // Nothing changed: nothing sent.
  EXPECT_EQ(renderer.frame(*shown), "");

  // One cell changed: only that cell, in a few bytes.
  put(*shown, 10, 40, "O", 1);
  const std::string change = renderer.frame(*shown);
  // Taken before apply(), so that the first full frame does not count.
  const int before = terminal.written();
  terminal.apply(change);
  EXPECT_EQ(terminal.written() - before, 1);
  EXPECT_EQ(terminal.text(10, 40, 1), "O");
  // A cursor move to 10;40 takes 8 bytes, one sequence with both true colours in full 32 and the
  // letter 1, which makes 41. The limit of 40 thus fails a renderer that sends again a background
  // already set.
  EXPECT_LE(change.size(), 40u) << testing::PrintToString(change);

  // Cells that look the same whatever their foreground value are not sent again: a banner of
  // blocks and blanks redrawn in another colour sends the blocks only.
  put(*shown, 6, 25, "██ █", 12);
  const std::string recoloured = renderer.frame(*shown);
  const int beforeRecolour = terminal.written();
  terminal.apply(recoloured);
  // The banner has four cells, but the third is a blank whose look did not change, so the frame
  // must step over it and send three characters.
  EXPECT_EQ(terminal.written() - beforeRecolour, 3);
  EXPECT_EQ(terminal.at(6, 28).foreground, "ff5555");
}

// The cells themselves stay as they were between the two frames; only the display's background
// differs. The renderer must therefore compare the resulting colours, not just the cells, and must
// repaint behind the letters while keeping their foreground.
TEST(CellRenderer, BackgroundColourChangesEveryBlankCell) {
  auto shown = graphicsDisplay(0);
  put(*shown, 2, 3, "ab", 1);
  CellRenderer renderer(ColourDepth::kTrueColour);
  ModelTerminal terminal(25, 80);
  terminal.apply(renderer.frame(*shown));
  EXPECT_EQ(terminal.at(24, 70).background, "000000");
  shown->background = 2;  // green
  terminal.apply(renderer.frame(*shown));
  EXPECT_EQ(terminal.at(24, 70).background, "00aa00");
  EXPECT_EQ(terminal.at(2, 3).background, "00aa00");
  EXPECT_EQ(terminal.at(2, 3).foreground, "0000aa");
  EXPECT_EQ(terminal.text(2, 3, 2), "ab");
}

TEST(CellRenderer, InvertedCellShowsInverted) {
  auto shown = graphicsDisplay(0);
  put(*shown, 12, 10, "a", 7);
  // Indexes count from 0 here: [11][9] is row 12, column 10, where put() placed the "a".
  shown->cells[11][9].inverted = true;   // a written cell: value 7 becomes 8, 0 becomes 15
  shown->cells[11][10].inverted = true;  // a blank one: all white
  CellRenderer renderer(ColourDepth::kTrueColour);
  ModelTerminal terminal(25, 80);
  terminal.apply(renderer.frame(*shown));
  EXPECT_EQ(terminal.at(12, 10).character, "a");
  EXPECT_EQ(terminal.at(12, 10).foreground, "555555");
  EXPECT_EQ(terminal.at(12, 10).background, "ffffff");
  EXPECT_EQ(terminal.at(12, 11).background, "ffffff");
  shown->cells[11][10].inverted = false;
  // The character has not changed, only the flag, and that alone must send the cell again.
  terminal.apply(renderer.frame(*shown));
  EXPECT_EQ(terminal.at(12, 11).background, "000000");
}

TEST(CellRenderer, PaletteOf256ColoursWithoutTrueColour) {
  EXPECT_EQ(colourDepthFor("truecolor"), ColourDepth::kTrueColour);
  EXPECT_EQ(colourDepthFor("24bit"), ColourDepth::kTrueColour);
  EXPECT_EQ(colourDepthFor(""), ColourDepth::kPalette256);
  EXPECT_EQ(colourDepthFor(nullptr), ColourDepth::kPalette256);
  // The EGA colours on the palette's cube and grey ramp.
  EXPECT_EQ(nearestPaletteEntry(0x000000), 16);
  // The colour cube starts at 16 and has six levels for each part: 0, 95, 135, 175, 215 and 255.
  // White is level 5 three times, 16 + 36 * 5 + 6 * 5 + 5 = 231.
  EXPECT_EQ(nearestPaletteEntry(0xFFFFFF), 231);
  // AAh is 170, nearest to 175, which is level 3; blue counts once, green six times and red 36
  // times.
  EXPECT_EQ(nearestPaletteEntry(0x0000AA), 16 + 3);
  // 55h is 85, nearest to 95, level 1, for red and green; blue is at level 5.
  EXPECT_EQ(nearestPaletteEntry(0x5555FF), 16 + 36 * 1 + 6 * 1 + 5);
  EXPECT_EQ(nearestPaletteEntry(0x555555), 240);  // grey 88 is nearer than cube 95
  // The grey ramp runs from 232 in steps of 10, starting at 8, so 248 is grey 168. That is 2 away
  // from 170, the cube's 175 is 5 away.
  EXPECT_EQ(nearestPaletteEntry(0xAAAAAA), 248);

  auto shown = graphicsDisplay(4);
  put(*shown, 1, 1, "x", 14);
  CellRenderer renderer(ColourDepth::kPalette256);
  ModelTerminal terminal(25, 80);
  terminal.apply(renderer.frame(*shown));
  // The expected entry comes from the function checked above, so this line tests only that the
  // renderer sends it as a palette colour.
  EXPECT_EQ(terminal.at(1, 1).foreground, "p" + std::to_string(nearestPaletteEntry(0xFFFF55)));
  EXPECT_EQ(terminal.at(1, 1).background, "p" + std::to_string(16 + 36 * 3));
}

TEST(CellRenderer, CentredInALargerTerminalAndAMessageInASmallerOne) {
  auto shown = graphicsDisplay(2);
  put(*shown, 1, 1, "<", 15);
  put(*shown, 25, 80, ">", 15);
  CellRenderer renderer(ColourDepth::kTrueColour);
  renderer.setTerminalSize(30, 100);
  ModelTerminal big(30, 100);
  big.apply(renderer.frame(*shown));
  EXPECT_EQ(big.text(3, 11, 1), "<");
  EXPECT_EQ(big.text(27, 90, 1), ">");
  // The border round the picture shows the background colour.
  EXPECT_EQ(big.at(1, 1).background, "00aa00");
  EXPECT_EQ(big.at(30, 100).background, "00aa00");

  renderer.setTerminalSize(24, 79);
  ModelTerminal small(24, 79);
  small.apply(renderer.frame(*shown));
  EXPECT_EQ(small.text(1, 1, 52), "Сделайте терминал не меньше 80 x 25 (сейчас 79 x 24)");
  EXPECT_EQ(small.text(2, 1, 3), "   ");
  EXPECT_EQ(renderer.frame(*shown), "");  // once per size
  // Narrower than the message: cut at the edge.
  renderer.setTerminalSize(10, 20);
  ModelTerminal tiny(10, 20);
  tiny.apply(renderer.frame(*shown));
  EXPECT_EQ(tiny.text(1, 1, 20), "Сделайте терминал не");

  // Back at 80 x 25: the whole picture again.
  renderer.setTerminalSize(25, 80);
  ModelTerminal exact(25, 80);
  exact.apply(renderer.frame(*shown));
  EXPECT_EQ(exact.text(1, 1, 1), "<");
  EXPECT_EQ(exact.text(25, 80, 1), ">");
  EXPECT_EQ(exact.at(12, 40).background, "00aa00");
}

// Every number of the SGR sequences (CSI ... m) in `bytes`.
std::vector<int> sgrCodes(const std::string& bytes) {
  std::vector<int> codes;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    // The first byte that is neither digit nor ";" ends the parameters; cursor moves and clearing
    // end in another letter than "m" and are skipped.
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::string number;
    for (const char c : bytes.substr(at + 2, end - at - 2) + ";") {
      if (c != ';') {
        number += c;
      } else {
        // An empty number counts as 0, the reset, so "\x1b[m" gives one code 0 and "\x1b[1;34m"
        // gives 1 and 34.
        codes.push_back(number.empty() ? 0 : std::stoi(number));
        number.clear();
      }
    }
  }
  return codes;
}

TEST(CellRenderer, ColourDepthFollowsTheEntryColorTermAndGnuScreen) {
  struct DepthCase {
    int colours;
    bool rgb;
    const char* colorterm;
    const char* sty;
    ColourDepth depth;
  };
  // The rows fix the precedence: the RGB flag wins even with 8 colours, COLORTERM counts only for
  // the entries with 256 colours, and a set STY cancels it there. Other counts fall to the next
  // smaller depth, as 88 does to 16 colours.
  const DepthCase cases[] = {
      {256, false, "truecolor", nullptr, ColourDepth::kTrueColour},
      {256, false, "24bit", nullptr, ColourDepth::kTrueColour},
      {256, false, nullptr, nullptr, ColourDepth::kPalette256},
      {256, false, "truecolor", "1234.pts-0.host", ColourDepth::kPalette256},  // GNU screen
      {8, true, nullptr, nullptr, ColourDepth::kTrueColour},                   // the RGB flag
      {88, false, "truecolor", nullptr, ColourDepth::kColours16},
      {16, false, "truecolor", nullptr, ColourDepth::kColours16},
      {8, false, "truecolor", nullptr, ColourDepth::kColours8},  // linux, screen
      {0, false, "truecolor", nullptr, ColourDepth::kNoColour},  // vt100
  };
  for (const DepthCase& c : cases) {
    EXPECT_EQ(colourDepthFor(c.colours, c.rgb, c.colorterm, c.sty), c.depth)
        << c.colours << " " << (c.colorterm ? c.colorterm : "-") << " " << (c.sty ? "STY" : "");
  }
}

TEST(CellRenderer, SixteenColoursEightWithBoldAndNone) {
  // The 16 EGA colours are the 16 standard ones (in SGR order); the title's blue-grey is white.
  const std::uint32_t ega[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  // EGA has blue in bit 0 and red in bit 2, SGR the other way round, so the two bits swap: blue 1
  // becomes 4, brown 6 becomes 3. The bright bit stays, and 9 becomes 12.
  const int standard[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nearestStandardColour(ega[i]), standard[i]) << i;
  EXPECT_EQ(nearestStandardColour(0xAAAAFF), 7);

  auto shown = graphicsDisplay(15);
  put(*shown, 17, 30, "Н", 12);  // light red on light blue-grey
  put(*shown, 17, 31, "А", 4);   // red
  // Row 17, column 31: the second letter. The cell before it is plain and the one after it blank,
  // so each depth below is checked on all three kinds.
  shown->cells[16][30].inverted = true;
  {
    CellRenderer renderer(ColourDepth::kColours16);
    ModelTerminal terminal(25, 80);
    terminal.apply(renderer.frame(*shown));
    // Light red is EGA 12 and standard colour 9. With 16 colours it is sent as a bright colour,
    // without bold.
    EXPECT_EQ(terminal.at(17, 30).foreground, "c9");
    EXPECT_EQ(terminal.at(17, 30).background, "c7");
    EXPECT_FALSE(terminal.at(17, 30).bold);
  }
  {
    // Bright foregrounds by bold, and bold off again for a dark one.
    CellRenderer renderer(ColourDepth::kColours8);
    ModelTerminal terminal(25, 80);
    const std::string bytes = renderer.frame(*shown);
    for (const int code : sgrCodes(bytes)) {
      // Bright codes from 90 up are refused. A 38 or 48 would pass the range, but the 2 or 5 that
      // must follow it would not.
      EXPECT_TRUE(code <= 1 || code == 22 || (code >= 30 && code <= 47)) << code;
    }
    terminal.apply(bytes);
    EXPECT_EQ(terminal.at(17, 30).foreground, "c1");
    EXPECT_TRUE(terminal.at(17, 30).bold);
    EXPECT_EQ(terminal.at(17, 31).foreground, "c6");  // inverted: 15 - 4 = 11, light cyan
    EXPECT_EQ(terminal.at(17, 31).background, "c7");  // and white behind it, dark white here
    EXPECT_TRUE(terminal.at(17, 31).bold);
    EXPECT_EQ(terminal.at(17, 32).foreground, "c7");  // blank: the background's colour
    // Bold must not run on from the inverted cell just before this one.
    EXPECT_FALSE(terminal.at(17, 32).bold);
  }
  {
    // No colour: the glyphs alone, and the inverted cell in inverse video.
    CellRenderer renderer(ColourDepth::kNoColour);
    ModelTerminal terminal(25, 80);
    terminal.apply(renderer.frame(*shown));
    EXPECT_EQ(terminal.at(17, 30).character, "Н");
    EXPECT_EQ(terminal.at(17, 30).foreground, "default");
    EXPECT_FALSE(terminal.at(17, 30).inverse);
    // Without colours, inverse video is the only sign left of the inverted cell, and the plain and
    // blank neighbours must not carry it.
    EXPECT_TRUE(terminal.at(17, 31).inverse);
    EXPECT_FALSE(terminal.at(17, 32).inverse);
  }
}

TEST(CellRenderer, LineDrawingSetAndTheLocalesCharacters) {
  // ISO-8859-5 has the Cyrillic letters but no blocks: the wall comes from the terminal's
  // line-drawing set, and the rabbit is an ASCII one.
  const CellCharset charset("ISO-8859-5", xtermProfile());
  auto shown = graphicsDisplay(0);
  put(*shown, 1, 1, "Я▓▓☺", 4);
  CellRenderer renderer(ColourDepth::kTrueColour, xtermProfile(), charset);
  // One run: CFh is "Я" in ISO-8859-5, ESC ( 0 turns the line-drawing set on, "aa" draws both wall
  // cells, ESC ( B turns it off before the "@". Without the switch back the terminal could draw
  // later letters as line pieces.
  EXPECT_NE(renderer.frame(*shown).find("\xCF\x1b(0aa\x1b(B@"), std::string::npos);
}

// The pause's band over play's row 13: every cell of the row yellow on red (the wall cells and
// the spaces too, as in the window), at every colour depth; inverse video where there is no
// colour. The row above keeps its own look.
TEST(CellRenderer, ThePauseBandIsYellowOnRedAtEveryDepth) {
  struct Case {
    ColourDepth depth;
    std::string red, yellow;
  };
  const Case cases[] = {
      {ColourDepth::kTrueColour, "aa0000", "ffff55"},
      {ColourDepth::kPalette256, "p" + std::to_string(nearestPaletteEntry(0xAA0000)),
       "p" + std::to_string(nearestPaletteEntry(0xFFFF55))},
      {ColourDepth::kColours16, "c1", "c11"},
      {ColourDepth::kColours8, "c1", "c3"},
      {ColourDepth::kNoColour, "default", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    auto shown = graphicsDisplay(2);  // play's green
    put(*shown, 12, 1, "▓", 4);
    put(*shown, 13, 1, "▓▓", 4);
    put(*shown, 13, 79, "▓▓", 4);
    drawPauseBand(*shown);
    CellRenderer renderer(c.depth);
    ModelTerminal terminal(25, 80);
    terminal.apply(renderer.frame(*shown));
    const int letter = static_cast<int>(pauseBandText().find_first_not_of(' ')) + 1;
    ASSERT_EQ(terminal.text(13, letter, 5), "ПАУЗА");
    const bool colour = c.depth != ColourDepth::kNoColour;
    for (const int column : {1, 2, letter - 1, letter, 79, 80}) {
      SCOPED_TRACE(column);
      EXPECT_EQ(terminal.at(13, column).background, c.red);
      EXPECT_EQ(terminal.at(13, column).inverse, !colour);
    }
    EXPECT_EQ(terminal.at(13, letter).foreground, c.yellow);
    EXPECT_EQ(terminal.text(13, 1, 2), "  ");  // the band covers the wall
    EXPECT_FALSE(terminal.at(12, 1).inverse);
    if (colour) {
      EXPECT_NE(terminal.at(12, 2).background, c.red);
    }
  }
}

TEST(CellRenderer, TheSizeMessageInTheTerminalsSet) {
  auto shown = graphicsDisplay(0);
  struct Case {
    const char* codeset;
    std::string shown;
  };
  const Case cases[] = {
      // Cyrillic in the set's own bytes
      {"KOI8-R",
       "\xF3\xC4\xC5\xCC\xC1\xCA\xD4\xC5 \xD4\xC5\xD2\xCD\xC9\xCE\xC1\xCC \xCE\xC5 "
       "\xCD\xC5\xCE\xD8\xDB\xC5 80 x 25 (\xD3\xC5\xCA\xDE\xC1\xD3 79 x 24)"},
      // and in Latin letters where the set has none
      {"ISO-8859-1", "Sdelajte terminal ne men'we 80 x 25 (sejcas 79 x 24)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    const CellCharset charset(c.codeset, xtermProfile());
    ASSERT_EQ(charset.codeset(), c.codeset);
    CellRenderer renderer(ColourDepth::kTrueColour, xtermProfile(), charset);
    renderer.setTerminalSize(24, 79);
    const std::string out = renderer.frame(*shown);
    EXPECT_NE(out.find("\x1b[2J" + c.shown), std::string::npos) << out;
  }
}

TEST(CellRenderer, TextModeShowsBlack) {
  Display shown;  // before the graphics mode, and after the ending gave the start mode back
  CellRenderer renderer(ColourDepth::kTrueColour);
  ModelTerminal terminal(25, 80);
  terminal.apply(renderer.frame(shown));
  // A cell the renderer left untouched would read "default" here, so black has to be sent
  // explicitly.
  EXPECT_EQ(terminal.at(5, 5).background, "000000");
}

}  // namespace
}  // namespace vurek
