/*
 * Turns the parts of a recording into single lines of text and reads them back: the head, steps on
 * the record file, checks, results and presses. The writers give a whole line with its command
 * word, while the parsers take only the words after it, so both sides of a pair must change
 * together. Reading goes through wordsOf for the split, numberOf for strict numbers and parseState
 * for the state word that check and result lines share. Nothing is kept between calls. A parser
 * that answers false may already have filled part of its output, so the caller must not use it.
 */
#include "hosts/script/recording.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/codepage.h"
#include "console/keyboard.h"

#ifndef VUREK_BUILD
#define VUREK_BUILD "unknown"
#endif

namespace vurek {

namespace {

// Indexed by the value of FileCall: fileLine looks the name up by it and parseFileLine casts the
// index back, so the order here must be that of the enum.
constexpr std::string_view kCallNames[] = {"open",  "read",   "close",  "create",
                                           "write", "reopen", "discard"};

// The words are views into `text` and last only as long as it does. A run of blanks or tabs counts
// as one gap, so no word is empty.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// The whole text must be the number: "12x", a leading blank or "+", and a value too large for the
// type all give false. After trailing rubbish `value` has already been changed.
template <typename Number>
bool numberOf(std::string_view text, Number& value, int base = 10) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value, base);
  return !text.empty() && at == end && error == std::errc();
}

// The length is checked so that a hash that lost a digit is refused instead of being read as a
// smaller number.
bool hashOf(std::string_view text, std::uint64_t& value) {
  return text.size() == 16 && numberOf(text, value, 16);
}

std::string hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

std::string stateWord(const MachineState& state) {
  return hex16(state.screen) + "/" + std::to_string(state.clockNanos) + "/" + hex16(state.keys) +
         "/" + hex16(state.values);
}

bool parseState(std::string_view word, MachineState& state) {
  std::string_view parts[4];
  for (int n = 0; n < 4; ++n) {
    // The first three parts end at a slash and the last takes all that is left. A slash too many
    // therefore lands in the last part, which hashOf then refuses.
    const std::size_t slash = n < 3 ? word.find('/') : word.size();
    if (slash == std::string_view::npos) return false;
    parts[n] = word.substr(0, slash);
    word.remove_prefix(n < 3 ? slash + 1 : slash);
  }
  // The clock is a signed number, so a minus sign would parse; it is refused here.
  return hashOf(parts[0], state.screen) && numberOf(parts[1], state.clockNanos) &&
         state.clockNanos >= 0 && hashOf(parts[2], state.keys) && hashOf(parts[3], state.values);
}

std::string scoreText(float score) {
  char text[32];
  // Nine significant digits are enough for any float to come back exactly the same through strtof
  // in parseResult.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(score));
  return text;
}

// A "key=value" word of the given key; false when the word is another.
bool valueOf(std::string_view word, std::string_view key, std::string_view& value) {
  // The length comes first because the test for "=" reads the character just after the key.
  // "build=" passes with an empty value.
  if (word.size() <= key.size() || word.substr(0, key.size()) != key || word[key.size()] != '=') {
    return false;
  }
  value = word.substr(key.size() + 1);
  return true;
}

}  // namespace

RecordingHead headOfThisBuild(std::uint32_t seed, int speedPercent, std::string frontEnd) {
  return {kRecordingFormat, VUREK_VERSION, VUREK_BUILD, seed, speedPercent, std::move(frontEnd)};
}

// The program, build and front end texts must hold no blank, since parseHead splits the line at
// blanks.
std::string headLine(const RecordingHead& head) {
  return "head " + std::to_string(head.format) + " program=" + head.program +
         " build=" + head.build + " seed=" + std::to_string(head.seed) +
         " speed=" + std::to_string(head.speedPercent) + " front=" + head.frontEnd;
}

// The error is looked at first, so a failed step is written without bytes. A read at place 2010
// that gave the bytes 0A and FF becomes "file read 2010 done 2 0aff", and one that gave nothing
// ends in "done 0" with no blank after it.
std::string fileLine(const FileOutcome& outcome) {
  std::string line = "file " + std::string(kCallNames[static_cast<int>(outcome.call)]) + " " +
                     std::to_string(outcome.location);
  if (outcome.error != 0) return line + " error " + std::to_string(outcome.error);
  if (outcome.call == FileCall::kReopen && outcome.none) return line + " none";
  line += " done";
  if (outcome.call == FileCall::kRead) {
    line += " " + std::to_string(outcome.bytes.size());
    if (!outcome.bytes.empty()) line += " ";
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : outcome.bytes) {
      // A plain char may be negative, and its shifted value would then index before the start of
      // kHex.
      const auto byte = static_cast<unsigned char>(c);
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    }
  }
  return line;
}

std::string checkLine(std::uint64_t checkpoint, const MachineState& state) {
  return "check " + std::to_string(checkpoint) + " " + stateWord(state);
}

// The name stands last because it may hold blanks: parseResult takes everything after " name=" as
// the name.
std::string resultLine(const RecordedResult& recorded) {
  const char* record =
      recorded.recordStored ? "stored" : (recorded.result.recordAnnounced ? "refused" : "no");
  return "result " + std::to_string(recorded.game) +
         " class=" + std::to_string(recorded.result.playerClass) +
         " rabbits=" + scoreText(recorded.result.score) + " record=" + record +
         " state=" + stateWord(recorded.state) + " name=" + cp866ToUtf8(recorded.result.name);
}

std::string recordedPressLine(const KeyPress& press) {
  std::string line = scriptLineFor(press);
  // An empty line and a line of the script language go back as they are. Only a line that begins
  // with "#", a comment that would play nothing, is replaced: scan code 1E with character -1 and
  // Ctrl alone becomes "press 1E -1 ctrl".
  if (line.empty() || line[0] != '#') return line;
  char text[48];
  std::snprintf(text, sizeof text, "press %02X %d%s", press.scanCode, press.character,
                press.ctrlOnly ? " ctrl" : "");
  return text;
}

bool parseHead(std::string_view rest, RecordingHead& head, std::string& why) {
  const std::vector<std::string_view> words = wordsOf(rest);
  if (words.empty() || !numberOf(words[0], head.format)) {
    why = "a damaged head: no format version";
    return false;
  }
  // The format is judged before the other words, so that a head of another format is reported as
  // such and not as damaged.
  if (head.format != kRecordingFormat) {
    why = "a recording of format " + std::string(words[0]) +
          ", which this program does not read (it reads format " +
          std::to_string(kRecordingFormat) + ")";
    return false;
  }
  // One flag each for program, build, seed, speed and front. They may come in any order and a
  // repeated one overwrites the earlier, but all five must be there.
  bool seen[5] = {};
  for (std::size_t n = 1; n < words.size(); ++n) {
    std::string_view value;
    bool fits = true;
    if (valueOf(words[n], "program", value)) {
      head.program = value, seen[0] = true;
    } else if (valueOf(words[n], "build", value)) {
      head.build = value, seen[1] = true;
    } else if (valueOf(words[n], "seed", value)) {
      fits = numberOf(value, head.seed), seen[2] = true;
    } else if (valueOf(words[n], "speed", value)) {
      // The comma binds loosest, so `fits` takes the whole condition, the speed above zero
      // included, before the flag is set.
      fits = numberOf(value, head.speedPercent) && head.speedPercent > 0, seen[3] = true;
    } else if (valueOf(words[n], "front", value)) {
      head.frontEnd = value, seen[4] = true;
    } else {
      fits = false;
    }
    if (!fits) {
      why = "a damaged head: '" + std::string(words[n]) + "'";
      return false;
    }
  }
  for (bool was : seen) {
    if (!was) {
      why = "a damaged head: it needs program, build, seed, speed and front";
      return false;
    }
  }
  return true;
}

// `outcome` must come in fresh: the bytes are appended to it, and fields that the line does not
// name keep their values.
bool parseFileLine(std::string_view rest, FileOutcome& outcome, std::string& why) {
  const std::vector<std::string_view> words = wordsOf(rest);
  // Set beforehand for all the plain refusals below, so `why` holds text after a success too; only
  // the returned value tells.
  why = "a damaged file line";
  if (words.size() < 3) return false;
  bool known = false;
  for (std::size_t n = 0; n < std::size(kCallNames); ++n) {
    if (kCallNames[n] == words[0]) outcome.call = static_cast<FileCall>(n), known = true;
  }
  if (!known || !numberOf(words[1], outcome.location) || outcome.location <= 0) return false;
  if (words[2] == "error") {
    return words.size() == 4 && numberOf(words[3], outcome.error) && outcome.error > 0 &&
           outcome.error < 256;
  }
  if (words[2] == "none") {
    outcome.none = true;
    return words.size() == 3 && outcome.call == FileCall::kReopen;
  }
  if (words[2] != "done") return false;
  if (outcome.call != FileCall::kRead) return words.size() == 3;
  std::size_t size = 0;
  // The size is bounded before it is doubled below, so that a huge number in the line can neither
  // overflow nor ask for that much memory.
  if (words.size() < 4 || !numberOf(words[3], size) || size > kMostBytesARead) {
    why = "a damaged file line: a read gives 0 to " + std::to_string(kMostBytesARead) + " bytes";
    return false;
  }
  // A read of nothing has only four words. Its hex is then empty, which fits the size 0.
  const std::string_view hex = words.size() == 5 ? words[4] : std::string_view();
  if (words.size() > 5 || hex.size() != 2 * size) return false;
  for (std::size_t n = 0; n < size; ++n) {
    unsigned byte = 0;
    if (!numberOf(hex.substr(2 * n, 2), byte, 16)) return false;
    outcome.bytes.push_back(static_cast<char>(byte));
  }
  return true;
}

bool parseCheck(std::string_view rest, std::uint64_t& checkpoint, MachineState& state,
                std::string& why) {
  const std::vector<std::string_view> words = wordsOf(rest);
  if (words.size() == 2 && numberOf(words[0], checkpoint) && parseState(words[1], state)) {
    return true;
  }
  why = "a check that is not a checkpoint and a state (SCREEN/CLOCK/KEYS/VALUES in hex)";
  return false;
}

bool parseResult(std::string_view rest, RecordedResult& recorded, std::string& why) {
  why = "a damaged result line";
  // No field before the name can hold a blank, so the first " name=" is the right one even when
  // the typed name contains the same text.
  const std::size_t nameAt = rest.find(" name=");
  if (nameAt == std::string_view::npos) return false;
  if (!utf8ToCp866(rest.substr(nameAt + 6), recorded.result.name)) return false;
  const std::vector<std::string_view> words = wordsOf(rest.substr(0, nameAt));
  std::string_view value[4];
  // Unlike in the head, the order of these words is fixed.
  if (words.size() != 5 || !numberOf(words[0], recorded.game) || recorded.game < 1 ||
      !valueOf(words[1], "class", value[0]) || !valueOf(words[2], "rabbits", value[1]) ||
      !valueOf(words[3], "record", value[2]) || !valueOf(words[4], "state", value[3])) {
    return false;
  }
  if (!numberOf(value[0], recorded.result.playerClass) || !parseState(value[3], recorded.state)) {
    return false;
  }
  // strtof needs a terminated string, which a view into the line is not, hence the copy.
  const std::string score(value[1]);
  char* end = nullptr;
  recorded.result.score = std::strtof(score.c_str(), &end);
  // The test for an empty score is needed because strtof stops at once on it, with `end` at the
  // terminator, just as after a good number.
  if (score.empty() || *end != '\0') return false;
  // The reverse of the choice in resultLine: "stored" sets both flags, "refused" only the
  // announcement and "no" neither. Any other word is refused by the return.
  recorded.recordStored = value[2] == "stored";
  recorded.result.recordAnnounced = value[2] != "no";
  return value[2] == "stored" || value[2] == "refused" || value[2] == "no";
}

bool parsePress(std::string_view rest, KeyPress& press, std::string& why) {
  const std::vector<std::string_view> words = wordsOf(rest);
  why =
      "press takes a scan code in two hex digits, a character code from -1 to 255 and "
      "optionally ctrl";
  unsigned scan = 0;
  // The length is checked apart because numberOf would also take one digit or "001E". Two digits
  // give at most 255, so the cast to a byte below loses nothing.
  if (words.size() < 2 || words.size() > 3 || words[0].size() != 2 ||
      !numberOf(words[0], scan, 16) || !numberOf(words[1], press.character) ||
      press.character < -1 || press.character > 255) {
    return false;
  }
  if (words.size() == 3 && words[2] != "ctrl") return false;
  press.scanCode = static_cast<std::uint8_t>(scan);
  press.ctrlOnly = words.size() == 3;
  return true;
}

std::string stateDifference(const MachineState& here, const MachineState& recorded) {
  std::string what;
  auto add = [&](const std::string& part) { what += (what.empty() ? "" : ", ") + part; };
  if (here.screen != recorded.screen) add("the screen");
  // Nanoseconds are compared but whole microseconds shown, so clocks of 1234100 and 1234900 ns are
  // reported as different with 1234 us on both sides.
  if (here.clockNanos != recorded.clockNanos) {
    add("the clock (" + std::to_string(here.clockNanos / 1000) + " us here against " +
        std::to_string(recorded.clockNanos / 1000) + " us recorded)");
  }
  if (here.keys != recorded.keys) add("the keyboard buffer");
  if (here.values != recorded.values) add("the game's values");
  return what;
}

std::string describeResult(const GameResult& result, bool recordStored) {
  return "class " + std::to_string(result.playerClass) + ", " + scoreText(result.score) +
         " rabbits, name \"" + cp866ToUtf8(result.name) + "\", " +
         (recordStored ? "a new record stored"
                       : (result.recordAnnounced ? "a new record refused (a better one was stored)"
                                                 : "no record"));
}

}  // namespace vurek
