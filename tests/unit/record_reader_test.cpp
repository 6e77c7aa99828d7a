// Reading the record file: its items, their ends, the block reads with the end mark, the number
// conversion, and the errors of damaged files, on real files in a fresh folder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "console/errors.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::RecordFolder;

// What one run of the reader left behind, collected after the program has ended. On an error it
// therefore shows how far the reading got, since the record variables keep whatever was stored
// before the stop.
struct ReadOutcome {
  int status;
  std::string holder;
  float score;
  std::uint64_t checkpoints;
  int filesOpen;
};

// Set only by a reading that gets past the close; a run stopped by an error leaves the 0 that
// `read` put there.
std::uint64_t checkpointsOfReading = 0;

// Stores marker values first, so that a variable the reading never assigned can be told from one
// it did: a file of `"A",` ends with holder A but still score 42, because the name is stored
// before the number is looked for.
void readTheRecordFile() {
  recordHolder = "before";
  recordScore = 42;
  openRecordFile();
  readRecordLines();
  closeRecordFile();
  checkpointsOfReading = checkpointsPassed();
}

class RecordReader : public RecordFolder {
 protected:
  // Puts `bytes` in place as the record file and runs the whole reading on them. The globals are
  // copied only after the run returns, so the outcome describes this run and not an earlier one.
  ReadOutcome read(const std::string& bytes) {
    writeBytes("vurek.ini", bytes);
    checkpointsOfReading = 0;
    const int status = testing::runOnConsole(readTheRecordFile);
    return {status, recordHolder, recordScore, checkpointsOfReading, openFileCount()};
  }
};

// For a case with an error status, `holder` and `score` are what had been stored by the time of
// the stop; "before" and 42 mean untouched.
struct ReaderCase {
  const char* what;
  std::string bytes;
  int status;  // 0: read to the end
  std::string holder;
  float score;
};

// Longer than the 255 bytes an item keeps and than two 128-byte blocks, so skipping the rest has
// to go on across block reads.
const std::string kLongName(300, 'N');

// Two cases need tracing. In `"A"B,5` the B becomes the number item and gives 0, then 5 is taken
// as the next name, whose number is missing: holder 5, score 0, past the end. In the block case
// the quotes and 126 letters fill bytes 1 to 128, so the comma opens the second block, and the
// second name runs on into the third.
const ReaderCase kReaderCases[] = {
    {"the line the game writes", "\"XYZ\",5\r\n", 0, "XYZ", 5},
    {"an empty file changes nothing", "", 0, "before", 42},
    {"only an end mark", "\x1A\"A\",1\r\n", 0, "before", 42},
    {"several lines: the last wins", "\"A\",1\r\n\"B\",2\r\nC,3\r\n", 0, "C", 3},
    {"line ends of LF alone", "\"A\",1\n\"B\",2\n", 0, "B", 2},
    {"no final line end", "\"A\",7", 0, "A", 7},
    {"an end mark after the line", "\"A\",7\r\n\x1A", 0, "A", 7},
    {"an end mark ends the data", "\"A\",7\r\n\x1A\"B\",8\r\n", 0, "A", 7},
    {"an end mark right after the number", "\"A\",78\x1A\r\n", 0, "A", 78},
    {"bare name: inner and trailing spaces belong to it", "  AB CD  ,5\r\n", 0, "AB CD  ", 5},
    {"spaces and tabs after quoted name and number", "  \"A\" \t , 5 \t \r\n", 0, "A", 5},
    {"quoted name holds commas and line ends", "\"A,B\r\nC\",5\r\n", 0, "A,B\r\nC", 5},
    {"a tab before a name is part of a bare name", "\t\"A\",5\r\n", 0, "\t\"A\"", 5},
    {"any byte in a quoted name", std::string("\"\x00\xFF\x01\",1\r\n", 7), 0,
     std::string("\x00\xFF\x01", 3), 1},
    {"LF then CR is one line end", "\"A\",1\n\r\"B\",2", 0, "B", 2},
    {"LFs after LF belong to the line end", "\"A\",1\n\n\n\"B\",2", 0, "B", 2},
    {"CR CR leaves an empty name", "\"A\",1\r\r\"B\",2", kErrorPastEndOfData, "", 0},
    {"an empty line at the end", "\"A\",7\r\n\r\n", kErrorPastEndOfData, "", 7},
    {"spaces only", "   ", kErrorPastEndOfData, "before", 42},
    {"unterminated quoted name", "\"AB", kErrorPastEndOfData, "before", 42},
    {"bare name without its end", "AB", kErrorPastEndOfData, "before", 42},
    {"no number after the comma", "\"A\",", kErrorPastEndOfData, "A", 42},
    {"no number after the name", "\"A\"", kErrorPastEndOfData, "A", 42},
    {"a stray byte after a quoted name starts the number", "\"A\"B,5\r\n", kErrorPastEndOfData, "5",
     0},
    {"an empty number item is 0", "\"A\",,\"B\",4\r\n", 0, "B", 4},
    {"the number's text stops at a byte that does not fit", "\"A\",12x4\r\n", 0, "A", 12},
    {"a negative record", "\"A\",-3\r\n", 0, "A", -3},
    {"a number too large for single precision", "\"A\",1E39\r\n", kErrorOverflow, "A", 42},
    {"a long quoted name is cut and its rest skipped", "\"" + kLongName + "\",9\r\n", 0,
     std::string(255, 'N'), 9},
    {"a long bare name is cut and its rest skipped", kLongName + ",9\r\n", 0, std::string(255, 'N'),
     9},
    {"a long number item keeps its first 255 bytes", "\"A\",5" + std::string(300, '.') + "\r\n", 0,
     "A", 5},
    {"items across the 128-byte blocks",
     "\"" + std::string(126, 'a') + "\",12\r\n\"" + std::string(125, 'b') + "\",345\r\n", 0,
     std::string(125, 'b'), 345},
    {"a file of exactly one block", "\"" + std::string(122, 'c') + "\",7\r\n", 0,
     std::string(122, 'c'), 7},
};

TEST_F(RecordReader, FileContentsGiveTheRecordOrStopTheProgram) {
  for (const ReaderCase& c : kReaderCases) {
    SCOPED_TRACE(c.what);
    const ReadOutcome outcome = read(c.bytes);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.holder, c.holder);
    EXPECT_EQ(outcome.score, c.score);
    EXPECT_EQ(outcome.filesOpen, 0);  // the ending closes the file on the error paths too
  }
}

// The counts are exact sums, so an added or dropped checkpoint in the reading fails here. For n
// lines the middle part is 2n + 1.
TEST_F(RecordReader, EachEndTestAndEachLineIsOneStep) {
  // open, then per line an end test and a reading, the final end test, then close
  EXPECT_EQ(read("").checkpoints, 1u + 1u + 1u);
  EXPECT_EQ(read("\"A\",1\r\n").checkpoints, 1u + 3u + 1u);
  // Three lines give 3 x 2 + 1 = 7; the last one counts as a full line although it has no line
  // end.
  EXPECT_EQ(read("\"A\",1\r\n\"B\",2\r\n\"C\",3").checkpoints, 1u + 7u + 1u);
}

// A file is read as far as 1 MiB: record lines that go on beyond it make a damaged file (62,
// where the reading of the blocks is), and those that end within it, or a 1Ah within it, read
// as ever.
TEST_F(RecordReader, AFileLongerThanOneMebibyteIsDamaged) {
  const std::size_t kBound = std::size_t{1} << 20;
  const std::string line = "\"A\",1\r\n";  // 7 bytes
  std::string within;
  while (within.size() + 2 * line.size() <= kBound) within += line;
  // A last line with a long name, which ends the file at exactly 1 MiB.
  const std::size_t longName = kBound - within.size() - std::string("\"\",2\r\n").size();
  within += "\"" + std::string(longName, 'B') + "\",2\r\n";
  ASSERT_EQ(within.size(), kBound);
  ReadOutcome outcome = read(within);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.holder, std::string(longName, 'B'));
  EXPECT_EQ(outcome.score, 2);

  outcome = read(within + line);
  EXPECT_EQ(outcome.status, kErrorPastEndOfData);
  EXPECT_EQ(lastErrorReport(), "Error 62  at pgm-ctr: 2020 ");
  EXPECT_NE(failureNote().find("longer than 1 MiB"), std::string::npos) << failureNote();
  EXPECT_EQ(outcome.filesOpen, 0);

  // The end of the data within the bound: what follows it is never read.
  outcome = read(line + "\x1A" + std::string(2 * kBound, 'x'));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.score, 1);
}

// The reader stops where its file cannot be opened, with the file layer's code (each failure's
// code: FileErrors) at the open's place.
TEST_F(RecordReader, AFailureToOpenStopsAtTheOpen) {
  EXPECT_EQ(testing::runOnConsole(readTheRecordFile), kErrorFileNotFound);
  EXPECT_EQ(lastErrorReport(), "Error 53  at pgm-ctr: 2010 ");
}

// `value` is compared only when `tooLarge` is false; in the other cases its 0 is a filler.
struct ConversionCase {
  const char* text;
  float value;
  bool tooLarge;
};

// Text after a complete number is ignored (`1.5.3` gives 1.5), but an exponent letter without
// digits spoils the whole number: `1E` gives 0, not 1. Too many digits or a power beyond the limit
// also give 0 without `tooLarge`, which is why `1E307` is 0 while the smaller `1E306` is too
// large.
TEST(NumberConversion, FollowsTheNumberPatternAndItsLimits) {
  const float kMax = std::numeric_limits<float>::max();
  const ConversionCase cases[] = {
      {"7", 7, false},
      {"-7", -7, false},
      {"+2.5E1", 25, false},
      {"1D2", 100, false},
      {"1d+2", 100, false},
      {"25e-1", 2.5f, false},
      {".5", 0.5f, false},
      {"5.", 5, false},
      {"0.1", 0.1f, false},
      {"1.5.3", 1.5f, false},
      {"12x4", 12, false},
      {"1E5X", 100000, false},
      {"", 0, false},
      {"-", 0, false},
      {".", 0, false},
      {"x7", 0, false},
      {"1E", 0, false},
      {"1E+", 0, false},
      {"123456789012345678", 123456789012345678.0f, false},
      {"1234567890123456789", 0, false},  // 19 digits
      {"0.000000000000000001", 0, false},
      {"1E306", 0, true},
      {"1E307", 0, false},       // power of ten beyond 306
      {"10E-307", 0, false},     // 10 x 10^-307: the power is still beyond
      {"1E-306", 0, false},      // too small for single precision: 0
      {"1E-40", 1E-40f, false},  // subnormal
      {"340282346638528859811704183484516925440", 0, false},  // 39 digits
      {"3.4028234E38", kMax, false},
      {"3.4028235E38", kMax, false},  // still rounds to the largest value
      {"3.403E38", 0, true},
      {"-1E39", 0, true},
      {"1E99999999999999999999", 0, false},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ConvertedNumber converted = convertNumber(c.text);
    EXPECT_EQ(converted.tooLarge, c.tooLarge);
    if (!c.tooLarge) {
      EXPECT_EQ(converted.value, c.value);
    }
  }
  // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(convertNumber("-0").value));
}

TEST(NumericValue, KeyTextsGiveTheirDigitOrZero) {
  for (char digit = '0'; digit <= '9'; ++digit) {
    EXPECT_EQ(numericValue(std::string(1, digit)), static_cast<float>(digit - '0'));
  }
  // Keys that are no digit give 0, the same result as the key 0, so a caller cannot tell them
  // apart by the value alone.
  for (const std::string key : {" ", "\t", "\r", "\x1B", "+", "-", ".", "a", "Z"}) {
    EXPECT_EQ(numericValue(key), 0) << key;
  }
  // The length is given because a plain literal would end at its zero byte and leave an empty
  // string.
  EXPECT_EQ(numericValue(std::string("\0D", 2)), 0);  // a key without a character code (F10)
  EXPECT_EQ(numericValue(" \t\n-12"), -12);
  EXPECT_EQ(numericValue("\r12"), 0);  // a CR is not skipped
}

}  // namespace
}  // namespace vurek
