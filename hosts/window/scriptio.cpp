#include "hosts/window/scriptio.h"

#include <charconv>
#include <sstream>

#include "console/codepage.h"
#include "console/keyboard.h"

namespace vurek {

bool ScriptRecorder::open(const std::string& fileName, std::uint32_t ticks) {
  close();
  file_ = std::fopen(fileName.c_str(), "w");
  if (!file_) return false;
  mark_ = 0;
  line("# a run of vurek " VUREK_VERSION "; play it with vurek --script or --replay");
  line("ticks " + std::to_string(ticks));
  return true;
}

void ScriptRecorder::line(const std::string& text) {
  if (!file_) return;
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
}

void ScriptRecorder::runTo(std::uint64_t checkpoint) {
  // "run 0" would go on to the next checkpoint: at the same one nothing is written.
  if (checkpoint > mark_) line("run " + std::to_string(checkpoint - mark_));
  mark_ = checkpoint;
}

void ScriptRecorder::pressAtCheckpoint(std::uint64_t checkpoint, const KeyPress& press) {
  const std::string text = scriptLineFor(press);
  if (text.empty() || !file_) return;
  runTo(checkpoint);
  line(text);
}

void ScriptRecorder::pressWhileWaiting(std::uint64_t checkpoint, const KeyPress& press) {
  const std::string text = scriptLineFor(press);
  if (text.empty() || !file_) return;
  // "idle" runs on to the wait (or to an empty poll just before it, which is as good: no
  // checkpoint comes between them).
  runTo(checkpoint);
  line("idle");
  line(text);
}

void ScriptRecorder::programEnded() {
  line("end");
}

void ScriptRecorder::stoppedAt(std::uint64_t checkpoint) {
  runTo(checkpoint);
}

void ScriptRecorder::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

namespace {

bool wholeNumber(const std::string& text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && !text.empty();
}

}  // namespace

bool readScript(std::istream& in, std::vector<ScriptCommand>& commands, std::string& error) {
  std::string raw;
  int lineNumber = 0;
  bool running = false;
  while (std::getline(in, raw)) {
    ++lineNumber;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '#') continue;
    const std::string line = raw.substr(first);
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::vector<std::string> words;
    std::istringstream split(rest);
    for (std::string word; split >> word;) words.push_back(word);

    ScriptCommand command;
    command.line = lineNumber;
    auto oneNumber = [&]() { return words.size() == 1 && wholeNumber(words[0], command.number); };
    if (verb == "ticks") {
      if (!oneNumber() || command.number > UINT32_MAX) return fail("ticks takes one number");
      if (running) return fail("ticks must come before the first command that runs the game");
      command.kind = ScriptCommand::kTicks;
    } else if (verb == "key") {
      if (words.empty()) return fail("key needs at least one key name");
      for (const std::string& name : words) {
        if (!pressesOfKeyName(name, command.presses)) return fail("unknown key '" + name + "'");
      }
      command.kind = ScriptCommand::kPress;
    } else if (verb == "type") {
      std::string bytes;
      if (!utf8ToCp866(rest, bytes)) return fail("text not in code page 866: '" + rest + "'");
      command.presses = pressesOfTypedBytes(bytes);
      command.kind = ScriptCommand::kPress;
    } else if (verb == "run" || verb == "steps") {
      if (!oneNumber()) return fail(verb + " takes one number");
      if (verb == "steps" && command.number == 0) return fail("steps needs at least 1");
      command.kind = verb == "run" ? ScriptCommand::kRun : ScriptCommand::kSteps;
      running = true;
    } else if (verb == "idle" || verb == "end") {
      if (!words.empty()) return fail(verb + " takes no arguments");
      command.kind = verb == "idle" ? ScriptCommand::kIdle : ScriptCommand::kEnd;
      running = true;
    } else if (verb == "wait") {
      if (rest.empty()) return fail("wait needs a text");
      if (!utf8ToCp866(rest, command.text))
        return fail("text not in code page 866: '" + rest + "'");
      command.kind = ScriptCommand::kWait;
      running = true;
    } else if (verb == "echo" || verb == "screen" || verb == "colours" || verb == "state" ||
               verb == "clock" || verb == "png") {
      command.kind = ScriptCommand::kIgnored;  // what a script prints, the window shows
    } else {
      return fail("unknown command '" + verb + "'");
    }
    commands.push_back(std::move(command));
  }
  return true;
}

}  // namespace vurek
