/*
 * Turns script text into ScriptCommands, one for each line that is neither blank nor a comment.
 * ScriptReader::next pulls bytes from a stream or a text, cuts them into lines and passes each to
 * parseScriptLine, where parseInto does the parsing and throws Malformed at a fault. Callers see
 * no exception for it but a command of kind kMalformed with the reason in its text. next also
 * checks the order of commands, through flags it keeps from line to line, whereas parseScriptLine
 * judges a line by itself. readScript collects the commands and stops at the first malformed one.
 */
#include "hosts/script/command.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "console/codepage.h"

namespace vurek {

namespace {

bool isSeparator(char c) {
  return c == ' ' || c == '\t';
}

// The words are views into text, so they hold just as long as the text does; runs of blanks give
// no empty words.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isSeparator(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !isSeparator(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Why a command is malformed, thrown while parsing its line.
struct Malformed {
  std::string why;
};

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// Takes digits and nothing else: '12x' and '-1' are not numbers. A value too large for 64 bits is
// still a number to from_chars, which stops after its last digit, so it gets the message about the
// range instead.
std::uint64_t numberIn(std::string_view text, std::uint64_t lowest, std::uint64_t highest,
                       const std::string& what) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || at != end ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    throw Malformed{"not a number: " + quoted(text)};
  }
  if (error == std::errc::result_out_of_range || value < lowest || value > highest) {
    throw Malformed{what + " takes a number from " + std::to_string(lowest) + " to " +
                    std::to_string(highest) + ", not " + quoted(text)};
  }
  return value;
}

std::string cp866Of(std::string_view utf8) {
  std::string bytes;
  if (!utf8ToCp866(std::string(utf8), bytes)) {
    throw Malformed{"text not in code page 866: " + quoted(utf8)};
  }
  return bytes;
}

void parseInto(std::string_view line, ScriptCommand& command) {
  std::size_t verbEnd = 0;
  while (verbEnd < line.size() && !isSeparator(line[verbEnd])) ++verbEnd;
  const std::string_view verb = line.substr(0, verbEnd);
  // One separator is dropped and the rest kept as written, which matters to type, wait and echo:
  // two spaces after echo leave one at the start of its text.
  const std::string_view rest = verbEnd < line.size() ? line.substr(verbEnd + 1) : "";
  const std::vector<std::string_view> words = wordsOf(rest);
  const std::string name(verb);

  auto noArguments = [&](ScriptCommand::Kind kind) {
    if (!words.empty()) throw Malformed{name + " takes no arguments"};
    command.kind = kind;
  };
  auto oneNumber = [&](std::uint64_t lowest, std::uint64_t highest) {
    if (words.size() != 1) throw Malformed{name + " takes one number"};
    return numberIn(words[0], lowest, highest, name);
  };

  if (verb == "ticks") {
    command.number = oneNumber(0, UINT32_MAX);
    command.kind = ScriptCommand::kTicks;
  } else if (verb == "key") {
    if (words.empty()) throw Malformed{"key needs at least one key name"};
    for (std::string_view key : words) {
      if (!pressesOfKeyName(key, command.presses)) throw Malformed{"unknown key " + quoted(key)};
    }
    command.kind = ScriptCommand::kPress;
  } else if (verb == "type") {
    command.presses = pressesOfTypedBytes(cp866Of(rest));
    command.kind = ScriptCommand::kPress;
  } else if (verb == "run") {
    command.number = oneNumber(0, kMostCheckpointsPerCommand);
    command.kind = ScriptCommand::kRun;
  } else if (verb == "steps") {
    // Caught apart, so that 0 is told the lowest number and not the whole range.
    if (words.size() == 1 && words[0] == "0") throw Malformed{"steps needs at least 1"};
    command.number = oneNumber(1, kMostCheckpointsPerCommand);
    command.kind = ScriptCommand::kSteps;
  } else if (verb == "idle") {
    noArguments(ScriptCommand::kIdle);
  } else if (verb == "end") {
    noArguments(ScriptCommand::kEnd);
  } else if (verb == "wait") {
    if (rest.empty()) throw Malformed{"wait needs a text"};
    command.text = cp866Of(rest);
    command.kind = ScriptCommand::kWait;
  } else if (verb == "echo") {
    command.text = rest;
    command.kind = ScriptCommand::kEcho;
  } else if (verb == "screen") {
    noArguments(ScriptCommand::kScreen);
  } else if (verb == "colours") {
    noArguments(ScriptCommand::kColours);
  } else if (verb == "state") {
    noArguments(ScriptCommand::kState);
  } else if (verb == "clock") {
    noArguments(ScriptCommand::kClock);
  } else if (verb == "png") {
    if (words.size() != 1) throw Malformed{"png takes one file name"};
    command.text = words[0];
    command.kind = ScriptCommand::kPng;
  } else if (verb == "head" || verb == "file" || verb == "check" || verb == "result" ||
             verb == "press") {
    // These parsers report through fits and why. The kind is set before the outcome is looked at,
    // which does no harm, since parseScriptLine replaces it when the throw below comes.
    std::string why;
    bool fits = false;
    if (verb == "head") {
      fits = parseHead(rest, command.head, why);
      command.kind = ScriptCommand::kHead;
    } else if (verb == "file") {
      fits = parseFileLine(rest, command.file, why);
      command.kind = ScriptCommand::kFile;
    } else if (verb == "check") {
      fits = parseCheck(rest, command.number, command.state, why);
      command.kind = ScriptCommand::kCheck;
    } else if (verb == "result") {
      fits = parseResult(rest, command.result, why);
      command.kind = ScriptCommand::kResult;
    } else {
      KeyPress press;
      fits = parsePress(rest, press, why);
      command.presses.push_back(press);
      command.kind = ScriptCommand::kPress;
    }
    if (!fits) throw Malformed{why};
  } else if (verb == "progress") {
    command.number = oneNumber(0, UINT64_MAX);
    command.kind = ScriptCommand::kProgress;
  } else if (verb == "over") {
    // The status is checked here but not stored in a field of its own; the line itself remains in
    // source.
    const bool closed = words.size() == 1 && words[0] == "closed";
    std::uint64_t status = 0;
    if (!closed &&
        !(words.size() == 2 && words[0] == "status" &&
          std::from_chars(words[1].data(), words[1].data() + words[1].size(), status).ptr ==
              words[1].data() + words[1].size() &&
          status < 256)) {
      throw Malformed{"over takes 'closed' or 'status N'"};
    }
    command.kind = ScriptCommand::kOver;
  } else {
    throw Malformed{"unknown command " + quoted(verb)};
  }
}

ScriptCommand malformed(int line, std::string why) {
  ScriptCommand command;
  command.kind = ScriptCommand::kMalformed;
  command.line = line;
  command.text = std::move(why);
  return command;
}

}  // namespace

ScriptCommand parseScriptLine(std::string_view line) {
  ScriptCommand command;
  command.source = line;
  try {
    parseInto(line, command);
  } catch (Malformed& error) {
    command.kind = ScriptCommand::kMalformed;
    // Presses may already be there, such as the one parseInto adds for press before it looks at
    // fits; a malformed command carries none.
    command.presses.clear();
    command.text = std::move(error.why);
  }
  return command;
}

namespace {

// Holds a reference, so the stream must outlive the reader. bad() is true after a read error but
// not at the plain end of the input.
class StreamBytes final : public ScriptReader::Bytes {
 public:
  explicit StreamBytes(std::istream& in) : in_(in) {}
  bool get(char& c) override { return static_cast<bool>(in_.get(c)); }
  bool failed() const override { return in_.bad(); }

 private:
  std::istream& in_;
};

// Holds a view: the text must stay alive and unchanged while it is read.
class TextBytes final : public ScriptReader::Bytes {
 public:
  explicit TextBytes(std::string_view text) : text_(text) {}
  bool get(char& c) override {
    if (at_ == text_.size()) return false;
    c = text_[at_++];
    return true;
  }
  bool failed() const override { return false; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Adds to commands without clearing them; on failure those read before the bad line are left
// there.
bool readWhole(ScriptReader& reader, std::vector<ScriptCommand>& commands, std::string& error) {
  for (ScriptCommand command; reader.next(command);) {
    if (command.kind == ScriptCommand::kMalformed) {
      error = "line " + std::to_string(command.line) + ": " + command.text;
      return false;
    }
    commands.push_back(std::move(command));
  }
  return true;
}

}  // namespace

ScriptReader::ScriptReader(std::istream& in) : bytes_(std::make_unique<StreamBytes>(in)) {}
ScriptReader::ScriptReader(std::string_view text) : bytes_(std::make_unique<TextBytes>(text)) {}

// True means that command was filled, be it with a malformed one. After a fault over_ makes the
// following call return false, so a fault is handed out once.
bool ScriptReader::next(ScriptCommand& command) {
  if (over_) return false;
  std::string line;
  for (;;) {
    line.clear();
    bool ended = false;  // by a line end
    bool tooLong = false;
    char c = 0;
    // Cleared so that a value left by an earlier call is not reported as the reason of a read
    // error.
    errno = 0;
    // One byte more than a line may have, for the CR of a CR LF line end.
    while (bytes_->get(c)) {
      if (c == '\n') {
        ended = true;
        break;
      }
      if (line.size() > kLongestScriptLine) {
        tooLong = true;
        break;
      }
      line.push_back(c);
    }
    if (!ended && !tooLong && bytes_->failed()) {
      const int why = errno;
      over_ = true;
      readFailed_ = true;
      command = malformed(lineNumber_ + 1, std::string("cannot read the script: ") +
                                               (why != 0 ? std::strerror(why) : "read error"));
      return true;
    }
    // A last line without a newline is still parsed; nothing at all before the end of the input
    // means that the script is over.
    if (!ended && line.empty() && !tooLong) return false;  // the end of the script
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Without a CR to take off, a line one byte over the limit gets past the loop and is caught
    // here.
    if (tooLong || line.size() > kLongestScriptLine) {
      over_ = true;
      command = malformed(lineNumber_,
                          "line longer than " + std::to_string(kLongestScriptLine) + " bytes");
      return true;
    }
    std::size_t first = 0;
    while (first < line.size() && isSeparator(line[first])) ++first;
    // Skipped lines count in lineNumber_ but leave first_ alone, so comments may stand before
    // head.
    if (first == line.size() || line[first] == '#') continue;

    command = parseScriptLine(std::string_view(line).substr(first));
    command.line = lineNumber_;
    // The checks run in this order, so ticks after the game has started gets this message even in
    // a recording.
    if (command.kind == ScriptCommand::kTicks && gameRunning_) {
      command =
          malformed(lineNumber_, "ticks must come before the first command that runs the game");
    } else if (command.kind == ScriptCommand::kHead && !first_) {
      command = malformed(lineNumber_, "head must be the first command");
    } else if (command.kind == ScriptCommand::kTicks && headed_) {
      command = malformed(lineNumber_, "a recording's seed is in its head, not in ticks");
    } else if (command.needsHead() && !headed_) {
      std::string why = command.source.substr(0, command.source.find_first_of(" \t"));
      why += " belongs to a recording, after its head";
      command = malformed(lineNumber_, std::move(why));
    }
    first_ = false;
    // A misplaced head has been replaced by a malformed command by now, so it does not count as
    // the script's head.
    if (command.kind == ScriptCommand::kHead) headed_ = true;
    if (command.kind == ScriptCommand::kMalformed) {
      over_ = true;
    } else if (command.runsGame()) {
      gameRunning_ = true;
    }
    return true;
  }
}

// Looking at the front is enough for commands that ScriptReader handed out, as it refuses a head
// anywhere else.
bool scriptHasHead(const std::vector<ScriptCommand>& commands) {
  return !commands.empty() && commands.front().kind == ScriptCommand::kHead;
}

bool readScript(std::istream& in, std::vector<ScriptCommand>& commands, std::string& error) {
  ScriptReader reader(in);
  return readWhole(reader, commands, error);
}

bool readScript(std::string_view text, std::vector<ScriptCommand>& commands, std::string& error) {
  ScriptReader reader(text);
  return readWhole(reader, commands, error);
}

}  // namespace vurek
