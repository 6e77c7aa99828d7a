// Arbitrary bytes as a script: the parser reads them to their end or to a malformed line, and the
// run state machine plays them on a small program of its own, never crashing, hanging or leaking.
// A recording with a head is played with its world: the program's record file steps are served
// from it and its checks and results compared, so that the recording reader meets every line
// and every divergence.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/witness.h"
#include "hosts/script/command.h"
#include "hosts/script/runner.h"
#include "hosts/script/world.h"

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
    // The record file's steps, only where a recording serves them (never the folder's file).
    if (pass % 8 == 3 && vurek::runWitness() && vurek::runWitness()->serves()) {
      unsigned char block[128];
      const int file = vurek::witnessed::openFileForReading("vurek.ini", 2010);
      while (vurek::witnessed::readFile(file, block, sizeof block, 2020) == sizeof block) {
        vurek::eventCheckpoint();
      }
      vurek::witnessed::closeFile(file, 2030);
      const int replacement = vurek::witnessed::createReplacementFile("vurek.ini", 300, 2040);
      vurek::witnessed::writeFile(replacement, "x", 1, 2050);
      const int stored = vurek::witnessed::openReplacedFile(replacement, 2060);
      if (stored >= 0) vurek::witnessed::closeFile(stored, 2060);
      if (pass % 16 == 3) {
        vurek::witnessed::closeFile(replacement, 2060);
      } else {
        vurek::witnessed::discardReplacement(replacement, 2060);
      }
      vurek::reportGameResult(1, static_cast<float>(pass), "ab", pass % 16 == 3);
    }
  }
}

// A divergence ends the run.
struct Diverged {};

class FuzzHost final : public vurek::Host,
                       public vurek::ScriptPlayer,
                       public vurek::RunWorld::Watcher {
 public:
  explicit FuzzHost(vurek::ScriptSource& source) : runner(source, *this) {}

  void programStarting() override {
    runner.begin();
    if (runner.head()) {
      world.emplace(*this, nullptr, true);
      vurek::setRunWitness(&*world);
    }
    settle();
  }
  void recorded(const ScriptCommand& command) override {
    if (command.kind < ScriptCommand::kFile || command.kind > ScriptCommand::kResult) std::abort();
    if (world) world->recorded(command);
  }
  void diverged(std::uint64_t, int game, const std::string& what) override {
    if (game < 1 || what.empty()) std::abort();
    throw Diverged{};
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
  std::optional<vurek::RunWorld> world;

 private:
  // The script is over: the program ends here.
  void settle() {
    if (runner.state() != ScriptRunner::State::kRunning) {
      if (world && runner.state() == ScriptRunner::State::kDone) world->replayOver();
      vurek::endProgram(0);
    }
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
  try {
    vurek::runProgram(host, program);
    host.runner.programEnded();
  } catch (const Diverged&) {
    vurek::setRunWitness(nullptr);
    return 0;
  }
  vurek::setRunWitness(nullptr);
  if (host.runner.state() == ScriptRunner::State::kRunning) std::abort();
  if (host.runner.state() == ScriptRunner::State::kFailed &&
      (host.runner.failure().empty() || host.runner.failedLine() <= 0)) {
    std::abort();
  }
  return 0;
}
