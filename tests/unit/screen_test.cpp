/*
 * Checks the text screen's drawing rules: how writing moves the cursor, wraps and scrolls, how
 * colours reach the pixels, and which changes a host is told about. The screen tests run a lambda
 * through runOnConsole, set mode 9 first and then compare the display with the expected cursor,
 * cells or pixels. The lambdas capture nothing, so data they share with the test around them is
 * static. Rows and columns count from 1 in calls and cursor fields, while the arrays of cells and
 * pixels count from 0. The font and colour tables are checked directly, without a console.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "console/errors.h"
#include "console/font.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::runOnConsole;

bool cellIsBlank(const Display& shown, int row, int column) {
  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) {
      if (shown.pixels[(row - 1) * kGlyphHeight + y][(column - 1) * kGlyphWidth + x] != 0)
        return false;
    }
  }
  return true;
}

TEST(Font, EveryByteHasItsOwnGlyph) {
  // Only the space, NUL and the no-break space (0xFF) are blank; every other byte shows ink.
  for (int byte = 0; byte < 256; ++byte) {
    // Counts the glyph's pixel lines that have at least one bit set, not the single pixels.
    int ink = 0;
    for (unsigned char line : kFontGlyphs[byte]) ink += line != 0;
    const bool blank = byte == 0 || byte == 0x20 || byte == 0xFF;
    EXPECT_EQ(ink == 0, blank) << "byte " << byte;
  }
  // Latin B and Cyrillic Б, and the two shades of the walls, are different glyphs.
  EXPECT_NE(0, std::memcmp(kFontGlyphs[int{'B'}], kFontGlyphs[0x81], sizeof kFontGlyphs[0x81]));
  EXPECT_NE(0, std::memcmp(kFontGlyphs[0xB1], kFontGlyphs[0xB2], sizeof kFontGlyphs[0xB1]));
}

// Samples both ends of the ranges. The small Cyrillic letters are split in this code page: the
// first half starts at 0xA0 and the rest at 0xE0, with the block graphics between them. Bytes
// below 0x20 have pictures as well.
TEST(Font, CodePage866Characters) {
  struct Case {
    int byte;
    char32_t character;
  };
  const Case cases[] = {{0x01, U'☺'}, {0x10, U'▶'}, {0x11, U'◀'}, {0x18, U'↑'}, {0x19, U'↓'},
                        {0x7F, U'⌂'}, {0x80, U'А'}, {0x9F, U'Я'}, {0xA0, U'а'}, {0xB2, U'▓'},
                        {0xDB, U'█'}, {0xE0, U'р'}, {0xF0, U'Ё'}, {0xF1, U'ё'}};
  for (const Case& c : cases) EXPECT_EQ(kCp866Unicode[c.byte], c.character) << c.byte;
}

TEST(Screen, FullRowFromRow23WrapsAndTheLineEndScrolls) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              moveCursor(2, 1);
              writeText(std::string(80, 'a'));
              // The 80th byte wraps to the next row; the line end moves on once more.
              EXPECT_EQ(display().cursorRow, 3);
              endLine();
              EXPECT_EQ(display().cursorRow, 4);
              moveCursor(23, 1);
              // Filling row 23 wraps to row 24 without a scroll; only the line end after it moves
              // the picture.
              writeText(std::string(80, 'b'));
              EXPECT_EQ(display().cursorRow, 24);
              EXPECT_EQ(display().cursorColumn, 1);
              endLine();  // on row 24: scrolls, the cursor stays
              EXPECT_EQ(display().cursorRow, 24);
              // One scroll has moved everything up by a row: the text of row 2 is now in row 1,
              // that of row 23 in row 22, and the empty row 24 in row 23.
              EXPECT_EQ(rowText(display(), 1), std::string(80, 'a'));
              EXPECT_EQ(rowText(display(), 22), std::string(80, 'b'));
              EXPECT_EQ(rowText(display(), 23), std::string(80, ' '));
              // Index 24 is row 25, which the scroll leaves unwritten rather than filled with
              // spaces.
              EXPECT_FALSE(display().cells[24][0].written);
            }));
}

TEST(Screen, FittingRuleAndLineEnds) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              // A text ending exactly in column 80 gets no line end before it.
              moveCursor(5, 71);
              // Ten bytes from column 71 end exactly in column 80. They stay on row 5, and the
              // cursor then wraps to the start of row 6.
              writeText("0123456789");
              EXPECT_EQ(rowText(display(), 5).substr(70), "0123456789");
              EXPECT_EQ(display().cursorRow, 6);
              EXPECT_EQ(display().cursorColumn, 1);
              // One byte more does not fit: a line end comes first.
              moveCursor(7, 71);
              // Eleven bytes would need column 81. The text is not split: the line end comes first
              // and the whole of it lands on row 8, leaving row 7 empty.
              writeText("0123456789A");
              EXPECT_EQ(rowText(display(), 7), std::string(80, ' '));
              EXPECT_EQ(rowText(display(), 8).substr(0, 11), "0123456789A");
              // A line end on row 25 goes to row 24 and scrolls.
              moveCursor(25, 3);
              writeText("z");
              // Row 25 takes part in the scroll, so the "z" written there in column 3 is found in
              // row 24 afterwards.
              endLine();
              EXPECT_EQ(display().cursorRow, 24);
              EXPECT_EQ(rowText(display(), 24).substr(0, 3), "  z");
              // An empty text does nothing, not even the fitting line end.
              moveCursor(10, 80);
              // At column 80 a longer text would be moved to the next row, so this shows that the
              // length is looked at before the fitting rule.
              writeText("");
              EXPECT_EQ(display().cursorRow, 10);
              EXPECT_EQ(display().cursorColumn, 80);
            }));
}

TEST(Screen, ColoursChangeEveryBackgroundPixelAtOnce) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              // The two arguments differ in kind: the first is the value stored in the pixels a
              // glyph sets, the second the colour in which value 0 is shown. With 4 for both, text
              // and background come out in the same red.
              setColours(4, 4);
              clearScreen();
              moveCursor(3, 3);
              writeText("\xB2");
              // A reference to the live display, so the checks below see later changes without
              // fetching it again.
              const Display& shown = display();
              // Red text on red: invisible.
              EXPECT_EQ(pixelColour(shown, 4), pixelColour(shown, 0));
              EXPECT_EQ(pixelColour(shown, 0), 0xAA0000u);
              // No pixel is redrawn here: only the colour shown for value 0 changes, and the
              // glyph's pixels keep their value 4.
              setColours(1, 2);
              EXPECT_EQ(pixelColour(shown, 0), 0x00AA00u);  // every value-0 pixel is green now
              EXPECT_EQ(pixelColour(shown, 4), 0xAA0000u);  // the wall's pixels stay red
              // Writing a space erases the cell to the background.
              moveCursor(3, 3);
              writeText(" ");
              EXPECT_TRUE(cellIsBlank(shown, 3, 3));
            }));
}

// The host takes the cells changed since it last looked: the glyphs that changed and the cells
// inverted, the whole screen for a clear, a scroll or a new background colour, and nothing for a
// new foreground value or a cursor move. Its copy stays equal to the display throughout.
TEST(Screen, HostTakesTheChangedCells) {
  // The host's copy. It is static so that the lambda can reach it without a capture, and it lives
  // through all the steps because each take brings in only the changes.
  static auto shown = std::make_unique<Display>();
  EXPECT_EQ(0, runOnConsole([] {
              // Takes the changes into the copy, checks that the copy now equals the display, and
              // returns the smallest rectangle around the changed cells. A change that was not
              // reported would leave the copies unequal.
              auto take = [] {
                const CellRect taken = takeChangedPicture(*shown).bounds();
                EXPECT_EQ(0, std::memcmp(shown->pixels, display().pixels, sizeof shown->pixels));
                EXPECT_EQ(shown->background, display().background);
                EXPECT_EQ(rowText(*shown, 5), rowText(display(), 5));
                return taken;
              };
              // For an empty rectangle only the emptiness counts, as its edges carry no meaning.
              auto expect = [](const CellRect& got, const CellRect& want) {
                EXPECT_EQ(got.empty(), want.empty());
                if (want.empty()) return;
                EXPECT_EQ(got.top, want.top);
                EXPECT_EQ(got.left, want.left);
                EXPECT_EQ(got.bottom, want.bottom);
                EXPECT_EQ(got.right, want.right);
              };
              // The order is top, left, bottom, right, with both ends included.
              const CellRect whole{1, 1, kScreenRows, kScreenColumns}, none{};
              setScreenMode(9);
              expect(take(), whole);
              // Taking clears the list of changes, so a second take with nothing drawn in between
              // is empty.
              expect(take(), none);
              moveCursor(5, 10);
              writeText("ab");
              expect(take(), {5, 10, 5, 11});
              moveCursor(3, 70);
              writeText("c");
              moveCursor(8, 2);
              writeText("d");
              moveCursor(20, 20);
              // Cells (3, 70) and (8, 2) have changed, so the rectangle spans rows 3 to 8 and
              // columns 2 to 70, although just two cells in it differ. The cursor move to row 20
              // adds nothing.
              expect(take(), {3, 2, 8, 70});
              // Row by row: the columns written in each row, nothing in the rows between.
              moveCursor(10, 5);
              writeText("gh");
              moveCursor(12, 60);
              writeText("i");
              // Read without the rectangle to see the single rows. The index counts from 0 and the
              // columns from 1, so rows[9] is screen row 10, where "gh" took columns 5 and 6.
              const ChangedCells rows = takeChangedPicture(*shown);
              EXPECT_EQ(rows.rows[9].left, 5);
              EXPECT_EQ(rows.rows[9].right, 6);
              EXPECT_TRUE(rows.rows[10].empty());
              EXPECT_EQ(rows.rows[11].left, 60);
              EXPECT_EQ(rows.rows[11].right, 60);
              // The same glyph in the same colour again changes nothing; in another, it does.
              moveCursor(10, 5);
              writeText("g");
              expect(take(), none);
              // Up to here the text was drawn with the mode's own foreground, 15, so the same "g"
              // now gets other pixel values and counts as changed.
              setColours(3, 0);
              moveCursor(10, 5);
              writeText("g");
              expect(take(), {10, 5, 10, 5});
              setColours(7, 0);  // the same background: only the foreground value changes
              expect(take(), none);
              invertCell(4, 4);
              expect(take(), {4, 4, 4, 4});
              // The background goes from 0 to 2, which alters how every value-0 pixel looks, so
              // the whole screen is reported though no cell was written.
              setColours(7, 2);
              expect(take(), whole);
              EXPECT_EQ(shown->background, 2);
              moveCursor(24, 1);
              writeText("e");
              endLine();  // scrolls
              expect(take(), whole);
              // The clear must cover the cell just written as well, and one take brings in both.
              writeText("f");
              clearScreen();
              expect(take(), whole);
              expect(take(), none);
            }));
}

// The number has six bits: 1, 2 and 4 add 0xAA to blue, green and red, and 8, 16 and 32 add 0x55
// to the same three. So 20 is 4 + 16, red 0xAA with green 0x55, which gives 0xAA5500, and 62 lacks
// only blue's 0xAA, which gives 0xFFFF55.
TEST(Screen, EgaColours) {
  struct Case {
    int colour;
    std::uint32_t rgb;
  };
  const Case cases[] = {{0, 0x000000},  {1, 0x0000AA},  {2, 0x00AA00},  {4, 0xAA0000},
                        {15, 0xAAAAFF}, {20, 0xAA5500}, {56, 0x555555}, {62, 0xFFFF55},
                        {63, 0xFFFFFF}, {7, 0xAAAAAA}};
  for (const Case& c : cases) EXPECT_EQ(egaColour(c.colour), c.rgb) << c.colour;
}

TEST(Screen, ScreenModeClearsOnlyTheFirstTime) {
  EXPECT_EQ(0, runOnConsole([] {
              // Each run starts with a fresh console that is not yet in graphics mode.
              EXPECT_FALSE(display().graphics);
              setScreenMode(9);
              EXPECT_TRUE(display().graphics);
              EXPECT_EQ(display().foreground, 15);
              EXPECT_EQ(display().background, 0);
              setColours(3, 9);
              moveCursor(4, 4);
              writeText("x");
              // Setting the mode again only puts the foreground back to 15. The background 9, the
              // text and the cursor, in column 5 after the "x", all stay.
              setScreenMode(9);
              EXPECT_EQ(display().foreground, 15);
              EXPECT_EQ(display().background, 9);
              EXPECT_EQ(display().cursorColumn, 5);
              EXPECT_EQ(rowText(display(), 4).substr(3, 1), "x");
              // Colour numbers are taken modulo 16 and 64.
              setColours(17, 66);
              EXPECT_EQ(display().foreground, 1);
              EXPECT_EQ(display().background, 2);
            }));
}

TEST(Screen, CursorOutsideTheScreenStopsWithError5) {
  struct Case {
    float row, column;
  };
  // One step beyond each edge, then a negative row, and a value far too large for an int, so the
  // range has to be tested before the number is converted.
  static const Case cases[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, 5}, {1e30f, 1}};
  for (const Case& c : cases) {
    // The lambda cannot capture the loop's variable, so a static pointer carries the current case
    // to it.
    static const Case* current;
    current = &c;
    EXPECT_EQ(kErrorIllegalArgument, runOnConsole([] {
                setScreenMode(9);
                moveCursor(current->row, current->column);
              }));
    EXPECT_EQ(lastErrorReport(), "Error 5  at pgm-ctr: 1020 ");
  }
}

TEST(Screen, ControlCodesNeverLeaveTheScreen) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              // The fixed seed gives the same sequence in each run, so a failure can be repeated.
              std::mt19937 random(7);
              for (int i = 0; i < 20000; ++i) {
                // A fresh start every 50 writes spreads the tries over the screen, row 25
                // included, instead of leaving the cursor wherever the scrolling keeps it.
                if (i % 50 == 0) {
                  moveCursor(static_cast<float>(random() % 25 + 1),
                             static_cast<float>(random() % 80 + 1));
                }
                // All 256 values can occur, so printable bytes that wrap and scroll are mixed with
                // the control codes. Repeating a byte up to three times pushes a cursor code
                // against an edge.
                const char byte = static_cast<char>(random() % 256);
                writeText(std::string(1 + random() % 3, byte));
                // A failure here leaves the lambda at once, so a cursor that has gone astray is
                // reported a single time.
                ASSERT_GE(display().cursorRow, 1);
                ASSERT_LE(display().cursorRow, 25);
                ASSERT_GE(display().cursorColumn, 1);
                ASSERT_LE(display().cursorColumn, 80);
              }
            }));
}

TEST(Screen, ControlCodeEffects) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              moveCursor(3, 2);
              // Tab stops lie eight columns apart at 1, 9, 17 and so on, so a tab from column 2
              // goes to 9.
              writeText("\t");
              EXPECT_EQ(display().cursorColumn, 9);
              // The "a" takes column 9, the tab goes from 10 to 17 and the "b" lands there, which
              // leaves seven spaces between them.
              writeText("a\tb");
              EXPECT_EQ(rowText(display(), 3).substr(8, 9), "a       b");
              // A carriage return also moves down a row, as a line end does.
              writeText("\r");
              EXPECT_EQ(display().cursorRow, 4);
              EXPECT_EQ(display().cursorColumn, 1);
              // Two steps right and one down, from row 4, column 1 to row 5, column 3, without
              // drawing anything.
              writeText("\x1C\x1C\x1F");
              EXPECT_EQ(display().cursorRow, 5);
              EXPECT_EQ(display().cursorColumn, 3);
              // Sends the cursor to the top left corner and leaves the text; the form feed below
              // is what clears the screen.
              writeText("\x0B");
              EXPECT_EQ(display().cursorRow, 1);
              EXPECT_EQ(display().cursorColumn, 1);
              writeText("\f");
              EXPECT_EQ(rowText(display(), 3), std::string(80, ' '));
            }));
}

// The cells and the pixels record the same picture twice. After many random writes and scrolls,
// each pixel must follow from its cell, which shows that both were updated together.
TEST(Screen, CellRecordRendersToThePixels) {
  EXPECT_EQ(
      0, runOnConsole([] {
        setScreenMode(9);
        std::mt19937 random(11);
        for (int i = 0; i < 3000; ++i) {
          setColours(static_cast<float>(random() % 16), 1);
          moveCursor(static_cast<float>(random() % 24 + 1), static_cast<float>(random() % 80 + 1));
          std::string text;
          for (int n = random() % 30; n > 0; --n) {
            // Values from 32 to 255 leave out the control codes below the space, so one among them
            // cannot clear the screen halfway.
            const auto byte = static_cast<char>(32 + random() % 224);
            text += byte;
          }
          writeText(text);
          // A line end now and then makes the screen scroll, so cells and pixels also have to move
          // by the same amount.
          if (i % 97 == 0) endLine();
        }
        const Display& shown = display();
        for (int row = 1; row <= kScreenRows; ++row) {
          for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell = shown.cells[row - 1][column - 1];
            for (int y = 0; y < kGlyphHeight; ++y) {
              // A cell that was never written, or was scrolled in empty, has no glyph and must be
              // all background.
              const unsigned bits = cell.written ? kFontGlyphs[cell.byte][y] : 0;
              for (int x = 0; x < kGlyphWidth; ++x) {
                // The highest bit is the leftmost pixel: x = 0 tests 0x80 and x = 2 tests 0x20.
                // The colour is the one kept in the cell when it was written, not the current
                // foreground.
                const int expected = (bits & (0x80u >> x)) ? cell.foreground : 0;
                // ASSERT stops at the first wrong pixel; a glyph out of place would otherwise
                // print a message for each of its pixels.
                ASSERT_EQ(
                    shown.pixels[(row - 1) * kGlyphHeight + y][(column - 1) * kGlyphWidth + x],
                    expected)
                    << "row " << row << " column " << column;
              }
            }
          }
        }
      }));
}

TEST(Screen, InvertedCellMarkIsUndoneByInvertingAgain) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              setColours(7, 0);
              moveCursor(1, 1);
              writeText("A");
              // A copy of one pixel's value, since the display itself is about to change.
              const std::uint8_t before = display().pixels[5][2];
              invertCell(1, 1);
              // Inverting maps a value v to 15 - v, so 7 becomes 8 and the background's 0 becomes
              // 15. Doing it twice gives v back, so no old picture has to be stored.
              EXPECT_EQ(display().pixels[5][2], 15 - before);
              EXPECT_TRUE(display().cells[0][0].inverted);
              invertCell(1, 1);
              EXPECT_EQ(display().pixels[5][2], before);
              EXPECT_FALSE(display().cells[0][0].inverted);
              // The mark moves with a scroll and goes when a glyph repaints its cell.
              invertCell(2, 1);
              moveCursor(24, 1);
              // The line end on row 24 scrolls, so the mark set on row 2 is expected in row 1,
              // where it had been undone before.
              endLine();
              EXPECT_TRUE(display().cells[0][0].inverted);
              moveCursor(1, 1);
              // A newly drawn glyph replaces the inverted pixels, so the flag has to go with them;
              // otherwise the next invertCell would mark the cell while the record said that it
              // was unmarked.
              writeText("B");
              EXPECT_FALSE(display().cells[0][0].inverted);
            }));
}

}  // namespace
}  // namespace vurek
