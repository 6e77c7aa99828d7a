#include "hosts/headless/script.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "hosts/headless/png.h"
#include "hosts/script/runner.h"

namespace vurek {

namespace {

// Leaves the script: it is done (status 0), a command was malformed or cut short (status 3), or
// the script could not be read to its end (status 2).
struct ScriptStop {
  int status;
};

class ScriptHost final : public Host, public ScriptPlayer {
 public:
  ScriptHost(std::istream& script, std::ostream& out, std::ostream& errors)
      : reader_(script), runner_(reader_, *this), out_(out), errors_(errors) {}

  int run(void (*program)()) {
    try {
      runProgram(*this, program);
      runner_.programEnded();
      settle();
      return 0;  // not reached: the runner is done or has failed after the program's end
    } catch (const ScriptStop& stop) {
      return stop.status;
    }
  }

  // Host.
  void programStarting() override {
    runner_.begin();
    ticks_ = runner_.ticks().value_or(0);
    settle();
  }

  void atCheckpoint() override {
    runner_.atCheckpoint();
    settle();
  }

  // Runs the script on to its next command that runs the game, then lets the name entry look
  // again: a key may have come, or Ctrl+Break, which the entry carries out at once.
  void awaitKey() override {
    if (keysWaiting() > 0) return;
    runner_.awaitingKey();
    settle();
  }

  std::uint32_t timerTicksSinceMidnight() override { return ticks_; }

  void pollFoundNothing() override {
    if (runner_.pollFoundNothing()) stopAtCheckpoint(0);
  }

  void keyLineHidden() override {
    if (runner_.keyLineHidden()) stopAtCheckpoint(0);
  }

  void pictureChanged() override {
    if (runner_.pictureChanged()) stopAtCheckpoint(0);
  }

  // ScriptPlayer.
  void press(const KeyPress& press, bool) override {
    if (!keyboardPress(press.scanCode, press.character, press.ctrlOnly)) ++keysLost_;
  }

  // The keys are lost as the keyboard loses them, but not silently.
  void pressesGiven(const ScriptCommand& command) override {
    if (keysLost_ == 0) return;
    errors_ << "script line " << command.line << ": warning: " << keysLost_
            << (keysLost_ == 1 ? " key" : " keys") << " of '" << command.source
            << "' lost: the keyboard buffer holds " << kKeyBufferSize
            << " keys, and the game had not read them\n";
    errors_.flush();
    keysLost_ = 0;
  }

  bool show(const ScriptCommand& command, std::string& error) override {
    switch (command.kind) {
      case ScriptCommand::kEcho:
        out_ << command.text << "\n";
        break;
      case ScriptCommand::kScreen:
        printScreen();
        break;
      case ScriptCommand::kColours:
        printColours();
        break;
      case ScriptCommand::kState:
        printState();
        break;
      case ScriptCommand::kClock:
        printClock();
        break;
      case ScriptCommand::kPng: {
        std::string why;
        if (!writePicturePng(shown(), command.text, why)) {
          error = "cannot write " + command.text + ": " + why;
          return false;
        }
        return true;
      }
      default:
        return true;
    }
    errno = 0;
    if (!out_.flush()) {
      const int why = errno;
      error = std::string("cannot write the output: ") +
              (why != 0 ? std::strerror(why) : "write error");
      return false;
    }
    return true;
  }

 private:
  // Stops the script when the runner is done or has failed, else makes the console stop where
  // the runner looks next.
  void settle() {
    switch (runner_.state()) {
      case ScriptRunner::State::kRunning:
        stopAtCheckpoint(runner_.stopAt());
        return;
      case ScriptRunner::State::kDone:
        throw ScriptStop{0};
      case ScriptRunner::State::kFailed:
        errors_ << "script line " << runner_.failedLine() << ": " << runner_.failure() << "\n";
        errors_.flush();
        throw ScriptStop{reader_.readFailed() ? 2 : 3};
    }
  }

  static const Display& shown() { return programEnded() ? displayBeforeEnding() : display(); }

  void printScreen() {
    for (int row = 1; row <= kScreenRows; ++row) out_ << cp866ToUtf8(rowText(shown(), row)) << "\n";
  }

  void printColours() {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const auto& cells : shown().cells) {
      std::string row;
      for (const Cell& cell : cells) row += cell.written ? kHex[cell.foreground & 15] : '.';
      out_ << row << "\n";
    }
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
  }

  // The virtual clock in whole microseconds, and the checkpoints passed.
  void printClock() {
    out_ << "clock=" << virtualNanos() / 1000 << "us checkpoints=" << checkpointsPassed() << "\n";
  }

  ScriptReader reader_;
  ScriptRunner runner_;
  std::ostream& out_;
  std::ostream& errors_;
  std::uint32_t ticks_ = 0;
  int keysLost_ = 0;  // by the presses of the command being given
};

}  // namespace

int runScript(std::istream& script, std::ostream& out, std::ostream& errors, void (*program)()) {
  ScriptHost scriptHost(script, out, errors);
  return scriptHost.run(program);
}

int runScriptFile(const std::string& name, std::istream& standardInput, std::ostream& out,
                  std::ostream& errors, void (*program)()) {
  if (name == "-") return runScript(standardInput, out, errors, program);
  std::ifstream script(name, std::ios::binary);
  if (!script) {
    errors << "vurek: cannot open script " << name << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  struct stat status {};
  if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    errors << "vurek: cannot read script " << name << ": " << std::strerror(EISDIR) << "\n";
    return 2;
  }
  return runScript(script, out, errors, program);
}

}  // namespace vurek
