// Arbitrary bytes as a script: the parser reads them to their end or to a malformed line, and the
// run state machine plays them on a small program of its own, never crashing, hanging or leaking.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "hosts/script/command.h"
#include "hosts/script/runner.h"

namespace {

using vurek::ScriptCommand;
using vurek::ScriptRunner;

// Title-like passes with polls, play steps and a name entry's key wait now and then; ends by
// itself after a bounded number of checkpoints, or by F10 once trapped.
void program() {
  vurek::setScreenMode(9);
  for (int pass = 0; pass < 40; ++pass) {
    vurek::eventCheckpoint();
    vurek::moveCursor(1 + pass % 3, 1);
    vurek::writeText(pass % 2 ? "ab" : "cd");
    vurek::eventCheckpoint();
    if (!vurek::pollKey().empty()) vurek::writeText("!");
    vurek::eventCheckpoint();
    if (pass > 10) {
      vurek::enableKeyTrap(10);
      vurek::setKeyHandler(10, [] { vurek::endProgram(0); });
      vurek::hideKeyLine();
    }
    if (pass % 10 == 5) vurek::waitKey();
  }
}

class FuzzHost final : public vurek::Host, public vurek::ScriptPlayer {
 public:
  explicit FuzzHost(vurek::ScriptSource& source) : runner(source, *this) {}

  void programStarting() override {
    runner.begin();
    settle();
  }
  void atCheckpoint() override {
    runner.atCheckpoint();
    settle();
  }
  void awaitKey() override {
    if (vurek::keysWaiting() > 0) return;
    runner.awaitingKey();
    settle();
  }
  std::uint32_t timerTicksSinceMidnight() override { return runner.ticks().value_or(0); }
  void pollFoundNothing() override {
    if (runner.pollFoundNothing()) vurek::stopAtCheckpoint(0);
  }
  void keyLineHidden() override {
    if (runner.keyLineHidden()) vurek::stopAtCheckpoint(0);
  }
  void pictureChanged() override {
    if (runner.pictureChanged()) vurek::stopAtCheckpoint(0);
  }

  void press(const vurek::KeyPress& press, bool) override {
    vurek::keyboardPress(press.scanCode, press.character, press.ctrlOnly);
  }
  bool show(const ScriptCommand& command, std::string&) override {
    if (command.kind < ScriptCommand::kEcho || command.kind > ScriptCommand::kPng) std::abort();
    return true;
  }

  ScriptRunner runner;

 private:
  // The script is over: the program ends here.
  void settle() {
    if (runner.state() != ScriptRunner::State::kRunning) vurek::endProgram(0);
    vurek::stopAtCheckpoint(runner.stopAt());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The parser alone: line numbers grow, a malformed line says why and is the last.
  {
    std::istringstream in(bytes);
    vurek::ScriptReader reader(in);
    int lastLine = 0;
    bool malformed = false;
    for (ScriptCommand command; reader.next(command);) {
      if (malformed || command.line <= lastLine) std::abort();
      lastLine = command.line;
      if (command.kind == ScriptCommand::kMalformed) {
        if (command.text.empty()) std::abort();
        malformed = true;
      }
      if (command.presses.size() > vurek::kLongestScriptLine) std::abort();
      if (command.source.size() > vurek::kLongestScriptLine) std::abort();
    }
  }

  // Played on the program.
  std::istringstream in(bytes);
  vurek::ScriptReader reader(in);
  FuzzHost host(reader);
  vurek::runProgram(host, program);
  host.runner.programEnded();
  if (host.runner.state() == ScriptRunner::State::kRunning) std::abort();
  if (host.runner.state() == ScriptRunner::State::kFailed &&
      (host.runner.failure().empty() || host.runner.failedLine() <= 0)) {
    std::abort();
  }
  return 0;
}
