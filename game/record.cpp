// The record file, read and written in its one-line format, and the name entry.
#include "game/record.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/errors.h"
#include "console/failure.h"
#include "console/keyboard.h"
#include "console/numbertext.h"
#include "console/screen.h"
#include "console/witness.h"
#include "game/game.h"
#include "game/state.h"
#include "game/step.h"

namespace vurek {

namespace {

constexpr unsigned char kQuote = 0x22;
constexpr unsigned char kComma = 0x2C;
constexpr unsigned char kSpace = 0x20;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr int kEndOfData = 0x1A;  // Ctrl+Z: wherever it stands, the data ends there
constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kMostMantissaDigits = 18;
constexpr int kLargestPowerOfTen = 306;

// A record file open for reading, with the block read ahead of the reader. The results screen
// reads through one (`recordReader`), which stops the program where the data ends inside an
// item; a save reads the file again through another that only notes it (`damaged`).
struct RecordReader {
  int file = -1;
  unsigned char block[kBlockSize];
  std::size_t blockFilled = 0;
  std::size_t blockAt = 0;
  bool lastBlock = false;  // the last read brought fewer bytes than asked: 1Ah stands after them
  bool stopsOnDamage = true;
  bool damaged = false;
  // The line of the file the reader stands on, and the one the record pair being read began on,
  // for the note on a damaged file: CR, LF and CR LF each end a line.
  int lineAt = 1;
  int pairLine = 1;
  bool afterCarriageReturn = false;

  void start(int handle) {
    file = handle;
    lastBlock = false;
    damaged = false;
    lineAt = 1;
    pairLine = 1;
    afterCarriageReturn = false;
    readAhead();
  }

  void readAhead() {
    blockFilled = witnessed::readFile(file, block, kBlockSize, kAtReadRecordFile);
    blockAt = 0;
    lastBlock = blockFilled < kBlockSize;
  }

  // The next unread byte, or 1Ah at the end of the data.
  int peekByte() {
    if (damaged) return kEndOfData;
    if (blockAt == blockFilled && !lastBlock) readAhead();
    return blockAt < blockFilled ? block[blockAt] : kEndOfData;
  }

  bool endOfData() { return peekByte() == kEndOfData; }

  // Takes the byte peekByte showed; the end of the data is never taken.
  void takeByte() {
    if (endOfData()) return;
    const unsigned char byte = block[blockAt++];
    if (byte == kCarriageReturn || (byte == kLineFeed && !afterCarriageReturn)) ++lineAt;
    afterCarriageReturn = byte == kCarriageReturn;
  }

  // The data ended inside an item; `what` says where, for the note.
  void pastEndOfData(const char* what) {
    if (stopsOnDamage) {
      noteDamagedLine(file, pairLine, what);
      stopWithError(kErrorPastEndOfData, kAtReadRecordFile);
    }
    damaged = true;
  }

  void skipSpaces() {
    while (peekByte() == kSpace) takeByte();
  }

  // Consumes what ended an item: a comma; a CR with the LFs right after it; a LF with one CR or
  // LF right after it and the LFs after that. Any other byte stays for the next item.
  void takeItemEnd() {
    const int ender = peekByte();
    if (ender == kComma) {
      takeByte();
    } else if (ender == kCarriageReturn) {
      takeByte();
      while (peekByte() == kLineFeed) takeByte();
    } else if (ender == kLineFeed) {
      takeByte();
      if (peekByte() == kCarriageReturn || peekByte() == kLineFeed) takeByte();
      while (peekByte() == kLineFeed) takeByte();
    }
  }

  // After a closing quote, or a number ended by a space: spaces and tabs, then the item's end.
  void takeSpacedItemEnd() {
    while (peekByte() == kSpace || peekByte() == kTab) takeByte();
    takeItemEnd();
  }

  std::string readNameItem() {
    std::string item;
    skipSpaces();
    if (endOfData()) {
      pastEndOfData("holds nothing but spaces");
      return item;
    }
    if (peekByte() == kQuote) {
      takeByte();
      for (;;) {
        const int byte = peekByte();
        if (byte == kEndOfData) {
          pastEndOfData("has a name without its closing double quote");
          return item;
        }
        takeByte();
        if (byte == kQuote) break;
        keep(item, byte);
      }
      takeSpacedItemEnd();
      return item;
    }
    for (;;) {
      const int byte = peekByte();
      if (byte == kEndOfData) {
        pastEndOfData("has a name but no comma and no score");
        return item;
      }
      if (endsBareItem(byte)) break;
      keep(item, byte);
      takeByte();
    }
    takeItemEnd();
    return item;
  }

  std::string readNumberItem() {
    std::string item;
    skipSpaces();
    if (endOfData()) {
      pastEndOfData("has a name but no score");
      return item;
    }
    for (;;) {
      const int byte = peekByte();
      if (byte == kEndOfData) return item;  // cut short by the end of the data: taken as read
      if (byte == kSpace) break;
      if (endsBareItem(byte)) break;
      keep(item, byte);
      takeByte();
    }
    if (peekByte() == kSpace) {
      takeSpacedItemEnd();
    } else {
      takeItemEnd();
    }
    return item;
  }

  // Keeps a byte of an item; beyond the limit the rest of the item is read but not kept.
  static void keep(std::string& item, int byte) {
    if (item.size() < kItemLimit) item += static_cast<char>(byte);
  }

  static bool endsBareItem(int byte) {
    return byte == kComma || byte == kCarriageReturn || byte == kLineFeed;
  }
};

RecordReader recordReader;

// One record line: the name into recordHolder, then the number into recordScore.
void readRecordPair() {
  recordReader.pairLine = recordReader.lineAt;
  recordHolder = recordReader.readNameItem();
  const ConvertedNumber number = convertNumber(recordReader.readNumberItem());
  if (number.tooLarge) {
    noteDamagedLine(recordReader.file, recordReader.pairLine,
                    "has a score too large for the game's numbers");
    stopWithError(kErrorOverflow, kAtStoreRecordScore);
  }
  recordScore = number.value;
}

// The last record line of an open record file, read as the results screen reads it but stored
// nowhere; none when the file holds no record it could read (empty, or damaged so that the
// results screen would stop).
struct StoredRecord {
  float score = 0;
  std::string holder;
};
std::optional<StoredRecord> lastStoredRecord(int handle) {
  RecordReader reader;
  reader.stopsOnDamage = false;
  reader.start(handle);
  std::optional<StoredRecord> record;
  while (!reader.endOfData()) {
    std::string holder = reader.readNameItem();
    const ConvertedNumber number = convertNumber(reader.readNumberItem());
    if (reader.damaged || number.tooLarge) return std::nullopt;
    record = StoredRecord{number.value, std::move(holder)};
  }
  return record;
}

// What a save finds in the record file read again under the replacement's lock, which keeps
// every other game from saving meanwhile.
enum class SaveFinds {
  kNothingAsGood,  // no record as good as the new one, or none that can be read: the line goes in
  kItsOwnLine,     // this game's own line: the same name and score, as the new line reads back
  kAnotherAsGood,  // another record at least as good, which stays (`stored`)
};

SaveFinds whatTheSaveFinds(int replacement, const std::string& name, float number,
                           StoredRecord& stored) {
  const int file = witnessed::openReplacedFile(replacement, kAtCloseWrittenRecordFile);
  if (file < 0) return SaveFinds::kNothingAsGood;
  const std::optional<StoredRecord> record = lastStoredRecord(file);
  witnessed::closeFile(file, kAtCloseWrittenRecordFile);
  if (!record || record->score < number) return SaveFinds::kNothingAsGood;
  // A save done again (the run was cut short inside it after its line was in place, and goes
  // on from before it) finds the line it wrote then.
  const std::string line = recordLine(name, number);
  if (record->holder == nameFromLine(line) &&
      record->score == convertNumber(fileFormOfNumber(number)).value) {
    return SaveFinds::kItsOwnLine;
  }
  stored = *record;
  return SaveFinds::kAnotherAsGood;
}

// The save's last step: the new line is put in place, or dropped where the file holds it
// already (which counts as stored: nothing is written again, and nothing is said) or holds a
// record as good that another game stored meanwhile (the player is told so, under the
// announcement).
void finishSave(int file, const std::string& name, float number) {
  StoredRecord stored;
  switch (whatTheSaveFinds(file, name, number, stored)) {
    case SaveFinds::kNothingAsGood:
      witnessed::closeFile(file, kAtCloseWrittenRecordFile);
      break;
    case SaveFinds::kItsOwnLine:
      witnessed::discardReplacement(file, kAtCloseWrittenRecordFile);
      reportRecordFoundStored();
      break;
    case SaveFinds::kAnotherAsGood:
      witnessed::discardReplacement(file, kAtCloseWrittenRecordFile);
      showRecordBeatenMeanwhile(stored.score, stored.holder);
      break;
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A name the entry produced keeps its double quotes only outside a quoted item: such a name has
// no comma (the entry ends a bare name at the first one), so it is written bare.
bool fitsBare(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.front() == '"') return false;
  for (const char c : name) {
    if (c == ',' || c == '\r' || c == '\n' || c == '\x1A') return false;
  }
  return true;
}

// The name entry's cursor moves back one cell and blanks it.
void eraseLastCharacter(std::string& line) {
  line.pop_back();
  int row = display().cursorRow;
  int column = display().cursorColumn;
  if (column > 1) {
    column -= 1;
  } else if (row > 1) {
    row -= 1;
    column = kScreenColumns;
  }
  moveCursor(static_cast<float>(row), static_cast<float>(column));
  writeText(" ");
  moveCursor(static_cast<float>(row), static_cast<float>(column));
}

}  // namespace

ConvertedNumber convertNumber(std::string_view text) {
  std::size_t at = 0;
  auto next = [&] { return at < text.size() ? text[at] : '\0'; };
  bool negative = false;
  if (next() == '+' || next() == '-') negative = text[at++] == '-';
  std::string digits;
  int fractionDigits = 0;
  while (isDigit(next())) digits += text[at++];
  if (next() == '.') {
    ++at;
    while (isDigit(next())) digits += text[at++], ++fractionDigits;
  }
  if (digits.empty() || digits.size() > kMostMantissaDigits) return {0, false};
  long exponent = 0;
  if (next() == 'E' || next() == 'e' || next() == 'D' || next() == 'd') {
    ++at;
    bool negativeExponent = false;
    if (next() == '+' || next() == '-') negativeExponent = text[at++] == '-';
    if (!isDigit(next())) return {0, false};
    while (isDigit(next())) {
      if (exponent < 1000000) exponent = exponent * 10 + (text[at] - '0');
      ++at;
    }
    if (negativeExponent) exponent = -exponent;
  }
  const long power = exponent - fractionDigits;
  if (power < -kLargestPowerOfTen || power > kLargestPowerOfTen) return {0, false};
  // The digits and the power of ten, rounded once to the nearest single-precision value.
  std::string exact = negative ? "-" : "";
  exact.append(digits).append("e").append(std::to_string(power));
  const float value = std::strtof(exact.c_str(), nullptr);
  return {value, std::isinf(value)};
}

float numericValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  return convertNumber(text.substr(at)).value;  // a key's one or two bytes never overflow
}

std::string nameFromLine(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return "";
  if (line[start] == '"') {
    const std::size_t close = line.find('"', start + 1);
    return std::string(line.substr(
        start + 1, close == std::string_view::npos ? std::string_view::npos : close - start - 1));
  }
  const std::size_t comma = line.find(',', start);
  return std::string(
      line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
}

std::string recordLine(std::string_view name, float number) {
  std::string line;
  const bool hasQuote = name.find('"') != std::string_view::npos;
  if (hasQuote && fitsBare(name)) {
    line.append(name);
  } else {
    line.push_back('"');
    line.append(name);
    // A name that neither form holds as it is (the entry never gives one): its double quotes
    // become apostrophes.
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '"') line[i] = '\'';
    }
    line.push_back('"');
  }
  line.push_back(',');
  line.append(fileFormOfNumber(number));
  line.append("\r\n");
  return line;
}

void openRecordFile() {
  // clang-format off
  step(); recordReader.start(witnessed::openFileForReading(kRecordFileName, kAtOpenRecordFile));
  // clang-format on
}

void readRecordLines() {
  // clang-format off
  for (;;) {
    step(); if (recordReader.endOfData()) break;
    step(); readRecordPair();
  }
  // clang-format on
}

void closeRecordFile() {
  // clang-format off
  step(); witnessed::closeFile(recordReader.file, kAtCloseRecordFile); recordReader.file = -1;
  // clang-format on
}

void writeRecordFile(const std::string& name, float number) {
  // The record file is replaced as a whole by the new line; until the close it stays as it was.
  // The close reads the file again first, under a lock that keeps every other game out, and
  // keeps the new line only when it still beats the record stored now: another game may have
  // saved a better one since this screen read the file; the player is then told so in the same
  // step, under the announcement (finishSave). What was read stays as it was read.
  // clang-format off
  int file = -1;
  step(); file = witnessed::createReplacementFile(kRecordFileName, kLongestRecordLine, kAtCreateRecordFile);
  step(); const std::string line = recordLine(name, number); witnessed::writeFile(file, line.data(), line.size(), kAtWriteRecordFile);
  step(); finishSave(file, name, number);
  // clang-format on
}

std::string askName(const std::string& prompt) {
  announceKeyWait(KeyWait::kName);
  writeText(prompt);
  writeText("? ");
  std::string line;
  for (;;) {
    // The cell at the cursor is marked while the entry waits for a key.
    const int row = display().cursorRow;
    const int column = display().cursorColumn;
    invertCell(row, column);
    const std::string key = waitKey();
    invertCell(row, column);
    if (key.size() != 1) continue;  // a key without a character code
    const auto character = static_cast<unsigned char>(key[0]);
    if (character == 0x0D) break;  // Enter
    if (character >= 0x20 && character <= 0x7E) {
      if (line.size() < kItemLimit) {
        line += key;
        writeText(key);
      }
    } else if (character == 0x08) {  // Backspace
      if (!line.empty()) eraseLastCharacter(line);
    } else if (character == 0x1B) {  // Esc
      while (!line.empty()) eraseLastCharacter(line);
    }
  }
  endLine();
  return nameFromLine(line);
}

}  // namespace vurek
