#include "hosts/headless/script.h"

#include <charconv>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/pckeys.h"
#include "console/screen.h"
#include "console/sound.h"
#include "hosts/headless/png.h"

namespace vurek {

namespace {

constexpr std::uint64_t kMostCheckpointsPerCommand = 2'000'000'000;

// Leaves the script: a command was malformed or cut short (status 3), or the script is done.
struct ScriptStop {
  int status;
};

struct NamedKey {
  std::string_view name;
  std::uint8_t scanCode;
  int character;
  bool ctrlOnly = false;
};

constexpr NamedKey kNamedKeys[] = {
    {"Space", kScanSpace, ' '},
    {"Enter", kScanEnter, 0x0D},
    {"Esc", kScanEsc, 0x1B},
    {"Backspace", kScanBackspace, 0x08},
    {"Tab", kScanTab, 0x09},
    {"Up", kScanUp, 0},
    {"Down", kScanDown, 0},
    {"Left", kScanLeft, 0},
    {"Right", kScanRight, 0},
    {"Home", kScanHome, 0},
    {"End", kScanEnd, 0},
    {"PgUp", kScanPageUp, 0},
    {"PgDn", kScanPageDown, 0},
    {"Ins", kScanInsert, 0},
    {"Del", kScanDelete, 0},
    {"KP8", kScanUp, '8'},
    {"KP4", kScanLeft, '4'},
    {"KP6", kScanRight, '6'},
    {"KP2", kScanDown, '2'},
    {"Shift", kScanLeftShift, kNoCharacter},
    {"CtrlBreak", kScanBreak, kNoCharacter, true},
};

enum class Running { kNothing, kRun, kSteps, kWait, kIdle, kEnd };

class ScriptHost final : public Host {
 public:
  ScriptHost(std::istream& script, std::ostream& out, std::ostream& errors)
      : script_(script), out_(out), errors_(errors) {}

  int run(void (*program)()) {
    try {
      const int status = runProgram(*this, program);
      (void)status;
      if (running_ != Running::kEnd && running_ != Running::kNothing) {
        cutShort("the program ended");
      }
      running_ = Running::kNothing;
      afterEnd_ = true;
      nextCommands();
      return 0;
    } catch (const ScriptStop& stop) {
      return stop.status;
    }
  }

  // Host.
  void programStarting() override {
    nextCommands();
    started_ = true;
  }

  void atCheckpoint() override {
    bool done = false;
    switch (running_) {
      case Running::kRun:
        done = checkpointsPassed() >= runTarget_;
        break;
      case Running::kSteps:
        done = stepsLeft_ == 0;
        break;
      case Running::kWait:
        done = screenShows(waitText_);
        break;
      case Running::kIdle:
        done = idleReached_;
        break;
      case Running::kEnd:
      case Running::kNothing:
        break;
    }
    if (done) {
      running_ = Running::kNothing;
      nextCommands();
      return;
    }
    if (checkpointsPassed() >= capAt_) cutShort("2000000000 checkpoints passed");
    stopAtCheckpoint(running_ == Running::kRun ? std::min(runTarget_, capAt_) : capAt_);
  }

  // Runs the script on to its next command that runs the game, then lets the name entry look
  // again: a key may have come, or Ctrl+Break, which the entry carries out at once.
  void awaitKey() override {
    if (keysWaiting() > 0) return;
    // A wait for a text that stands on the screen is over here too: no checkpoint comes.
    const bool waitedFor = running_ == Running::kWait && screenShows(waitText_);
    if (running_ != Running::kIdle && !waitedFor) {
      cutShort("the game waits for a key in the name entry and none is coming");
    }
    running_ = Running::kNothing;
    nextCommands();
  }

  std::uint32_t timerTicksSinceMidnight() override { return ticks_; }

  void pollFoundNothing() override {
    if (running_ != Running::kIdle) return;
    idleReached_ = true;
    stopAtCheckpoint(0);
  }

  void keyLineHidden() override {
    if (running_ == Running::kSteps && stepsLeft_ > 0 && --stepsLeft_ == 0) stopAtCheckpoint(0);
  }

  void pictureChanged() override {
    if (running_ == Running::kWait) stopAtCheckpoint(0);
  }

 private:
  [[noreturn]] void fail(const std::string& message) {
    errors_ << "script line " << lineNumber_ << ": " << message << "\n";
    errors_.flush();
    throw ScriptStop{3};
  }

  [[noreturn]] void cutShort(const std::string& why) {
    fail("'" + currentLine_ + "' cut short: " + why);
  }

  // Runs the script's commands up to the next one that runs the game; the script's end stops
  // the run.
  void nextCommands() {
    std::string line;
    while (std::getline(script_, line)) {
      ++lineNumber_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue;
      currentLine_ = line.substr(first);
      if (command(currentLine_)) return;
    }
    // The script is done; a game still running is simply stopped.
    throw ScriptStop{0};
  }

  static std::string restOf(const std::string& line, std::size_t after) {
    return after < line.size() ? line.substr(after + 1) : std::string();
  }

  std::uint64_t number(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) fail("not a number: '" + text + "'");
    return value;
  }

  std::string cp866Of(const std::string& utf8) {
    std::string bytes;
    if (!utf8ToCp866(utf8, bytes)) fail("text not in code page 866: '" + utf8 + "'");
    return bytes;
  }

  // Carries out one command; true when it runs the game.
  bool command(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = restOf(line, space);
    std::vector<std::string> words;
    std::istringstream split(rest);
    for (std::string word; split >> word;) words.push_back(word);

    if (verb == "type") return typeText(cp866Of(rest)), false;
    if (verb == "echo") return out_ << rest << "\n", out_.flush(), false;
    if (verb == "wait") {
      if (rest.empty()) fail("wait needs a text");
      waitText_ = cp866Of(rest);
      return start(Running::kWait);
    }
    if (verb == "key") {
      if (words.empty()) fail("key needs at least one key name");
      for (const std::string& name : words) pressNamedKey(name);
      return false;
    }
    auto noArguments = [&] {
      if (!words.empty()) fail(verb + " takes no arguments");
    };
    auto oneNumber = [&] {
      if (words.size() != 1) fail(verb + " takes one number");
      return number(words[0]);
    };
    if (verb == "ticks") {
      const std::uint64_t ticks = oneNumber();
      if (started_) fail("ticks must come before the first command that runs the game");
      if (ticks > UINT32_MAX) fail("ticks out of range");
      ticks_ = static_cast<std::uint32_t>(ticks);
      return false;
    }
    if (verb == "run") {
      runTarget_ = checkpointsPassed() + oneNumber();
      return start(Running::kRun);
    }
    if (verb == "steps") {
      stepsLeft_ = oneNumber();
      if (stepsLeft_ == 0) fail("steps needs at least 1");
      return start(Running::kSteps);
    }
    if (verb == "idle") return noArguments(), start(Running::kIdle);
    if (verb == "end") return noArguments(), start(Running::kEnd);
    if (verb == "screen") return noArguments(), printScreen(), false;
    if (verb == "colours") return noArguments(), printColours(), false;
    if (verb == "state") return noArguments(), printState(), false;
    if (verb == "clock") return noArguments(), printClock(), false;
    if (verb == "png") {
      if (words.size() != 1) fail("png takes one file name");
      std::string error;
      if (!writePicturePng(shown(), words[0], error))
        fail("cannot write " + words[0] + ": " + error);
      return false;
    }
    fail("unknown command '" + verb + "'");
  }

  bool start(Running what) {
    if (afterEnd_) {
      running_ = what;
      if (what == Running::kEnd) return running_ = Running::kNothing, false;
      cutShort("the program has ended");
    }
    running_ = what;
    idleReached_ = false;
    capAt_ = checkpointsPassed() + kMostCheckpointsPerCommand;
    stopAtCheckpoint(what == Running::kRun ? std::min(runTarget_, capAt_) : capAt_);
    if (what == Running::kWait && screenShows(waitText_)) stopAtCheckpoint(0);
    return true;
  }

  void pressNamedKey(const std::string& name) {
    for (const NamedKey& key : kNamedKeys) {
      if (key.name == name) return keyboardPress(key.scanCode, key.character, key.ctrlOnly);
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
      const std::uint64_t n = number(name.substr(1));
      if (n >= 1 && n <= 10) return keyboardPress(static_cast<std::uint8_t>(kScanF1 + n - 1), 0);
    }
    if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) {
      return typeText(name);
    }
    fail("unknown key '" + name + "'");
  }

  // Presses the keys that type each code page 866 byte: ASCII as on a US keyboard, other
  // characters with their character code and no key's scan code.
  static void typeText(const std::string& bytes) {
    for (char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      const auto key = byte < 0x80 ? pcKeyTyping(byte) : std::nullopt;
      keyboardPress(key ? key->scanCode : 0, byte);
    }
  }

  static const Display& shown() { return programEnded() ? displayBeforeEnding() : display(); }

  static bool screenShows(const std::string& text) { return vurek::screenShows(display(), text); }

  void printScreen() {
    for (int row = 1; row <= kScreenRows; ++row) out_ << cp866ToUtf8(rowText(shown(), row)) << "\n";
    out_.flush();
  }

  void printColours() {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const auto& cells : shown().cells) {
      std::string row;
      for (const Cell& cell : cells) row += cell.written ? kHex[cell.foreground & 15] : '.';
      out_ << row << "\n";
    }
    out_.flush();
  }

  void printState() {
    const Display& now = display();
    out_ << "mode=" << (now.graphics ? "graphics" : "text") << " background=" << now.background
         << " foreground=" << now.foreground << " cursor=" << now.cursorRow << ","
         << now.cursorColumn << " tones=" << tonesStarted();
    if (programEnded()) {
      out_ << " ended=yes status=" << exitStatus() << "\n";
    } else {
      out_ << " ended=no\n";
    }
    out_.flush();
  }

  // The virtual clock in whole microseconds, and the checkpoints passed.
  void printClock() {
    out_ << "clock=" << virtualNanos() / 1000 << "us checkpoints=" << checkpointsPassed() << "\n";
    out_.flush();
  }

  std::istream& script_;
  std::ostream& out_;
  std::ostream& errors_;
  int lineNumber_ = 0;
  std::string currentLine_;
  bool started_ = false;
  bool afterEnd_ = false;
  std::uint32_t ticks_ = 0;

  Running running_ = Running::kNothing;
  std::uint64_t capAt_ = 0;
  std::uint64_t runTarget_ = 0;
  std::uint64_t stepsLeft_ = 0;
  std::string waitText_;
  bool idleReached_ = false;
};

}  // namespace

int runScript(std::istream& script, std::ostream& out, std::ostream& errors, void (*program)()) {
  ScriptHost scriptHost(script, out, errors);
  return scriptHost.run(program);
}

}  // namespace vurek
