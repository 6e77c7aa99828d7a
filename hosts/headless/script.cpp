/*
 * Plays a script of commands against the game in place of a live player, and turns a recording
 * into a link. The console calls the host object back at checkpoints and key waits. There the
 * runner carries out the commands that are due, and the host then either names the next stop or
 * throws a status that unwinds through the game to the run's start. Script output and verdicts go
 * to one stream, errors and warnings to the other. A recorder, when given, is told of presses and
 * checkpoints as the run goes.
 */
#include "hosts/headless/script.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "console/witness.h"
#include "hosts/headless/png.h"
#include "hosts/script/link.h"
#include "hosts/script/recorder.h"
#include "hosts/script/runner.h"
#include "hosts/script/world.h"

namespace vurek {

namespace {

// Leaves the script: it is done (status 0), a command was malformed or cut short (status 3), or
// the script could not be read to its end (status 2).
struct ScriptStop {
  // It is 1 when a recording under verification diverges.
  int status;
};

// One object plays three parts: the console's host, the hands that carry out the runner's
// commands, and the listener for a replay's verdicts. Each callback that may change what comes
// next ends in settle() or asks for an early stop.
class ScriptHost final : public Host, public ScriptPlayer, private RunWorld::Watcher {
 public:
  // The runner receives this object while it is still being built, and `setup` is kept by
  // reference, so the caller's copy must outlive the host.
  ScriptHost(std::istream& script, std::ostream& out, std::ostream& errors, const RunSetup& setup)
      : reader_(script), runner_(reader_, *this), out_(out), errors_(errors), setup_(setup) {}

  int run(void (*program)()) {
    // Unhooks the witness on every way out, thrown or returned, because it points into world_,
    // which dies with this object.
    struct Unwitnessed {
      ~Unwitnessed() { setRunWitness(nullptr); }
    } unwitnessed;
    try {
      runProgram(*this, program);
      // Commands may remain after the game has ended; the runner gets its turn at them here, and
      // settle() then throws the final status.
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
    // Read once, after the runner has begun, and then constant for the run: the game sees the same
    // timer value at each query, 0 if the script sets none.
    ticks_ = runner_.ticks().value_or(0);
    if (runner_.state() == ScriptRunner::State::kFailed) settle();
    // Checked after begin(), since the head is known only once the runner has read it. An
    // unreadable script has already left through settle() above.
    if (setup_.verifying && !runner_.head()) {
      errors_ << "vurek: " << setup_.name << " is no recording: it has no head\n";
      throw ScriptStop{2};
    }
    if (runner_.head() || setup_.recorder) {
      // The cast is made here because the Watcher base is private: inside emplace() the conversion
      // would not be accessible.
      world_.emplace(static_cast<RunWorld::Watcher&>(*this), setup_.recorder,
                     runner_.head().has_value());
      setRunWitness(&*world_);
    }
    // Does nothing if a press during the runner's begin() has already started the recording.
    beginRecording();
    if (setup_.verifying) {
      const RecordingHead& head = *runner_.head();
      out_ << "a run of vurek " << head.program << " (build " << head.build << ") in the "
           << head.frontEnd << ", seed " << head.seed << ", speed " << head.speedPercent << " %\n";
      out_.flush();
    }
    settle();
  }

  void atCheckpoint() override {
    // The runner goes first, so that presses due at this checkpoint are recorded before the
    // recorder's own stop is noted; settle() comes last, when both know where they look next.
    runner_.atCheckpoint();
    if (setup_.recorder) setup_.recorder->atStop(checkpointsPassed());
    settle();
  }

  void programEnding(int status) override {
    if (setup_.recorder) setup_.recorder->programEnded(status);
  }

  void recorded(const ScriptCommand& command) override {
    if (world_) world_->recorded(command);
  }

  // Runs the script on to its next command that runs the game, then lets the name entry look
  // again: a key may have come, or Ctrl+Break, which the entry carries out at once.
  void awaitKey() override {
    // Counted even when a key is already waiting, so the number stands for calls of this method,
    // not for real pauses.
    ++waits_;
    if (keysWaiting() > 0) return;
    runner_.awaitingKey();
    settle();
  }

  std::uint32_t timerTicksSinceMidnight() override { return ticks_; }

  void pollFoundNothing() override {
    // Checkpoint 0 is never ahead of the run, so this asks for a stop at the very next one, where
    // the runner can go on.
    if (runner_.pollFoundNothing()) stopAtCheckpoint(0);
  }

  void keyLineHidden() override {
    if (runner_.keyLineHidden()) stopAtCheckpoint(0);
  }

  void pictureChanged() override {
    if (runner_.pictureChanged()) stopAtCheckpoint(0);
  }

  // ScriptPlayer.
  // The recording's head, before its first press (which may come while the runner begins).
  void beginRecording() {
    if (!setup_.recorder || recordingBegun_) return;
    recordingBegun_ = true;
    // A replayed recording passes its own seed on to the new one; a plain script's seed is its
    // timer value, with the same default of 0 as ticks_.
    const std::uint32_t seed = runner_.head() ? runner_.head()->seed : runner_.ticks().value_or(0);
    setup_.recorder->begin(headOfThisBuild(seed, 100, "headless"));
  }

  void press(const KeyPress& press, bool waiting) override {
    beginRecording();
    // A press given during a key wait is stored with the number of that wait as well as the
    // checkpoint.
    if (setup_.recorder && waiting) {
      setup_.recorder->pressWhileWaiting(checkpointsPassed(), press, waits_);
    } else if (setup_.recorder) {
      setup_.recorder->pressAtCheckpoint(checkpointsPassed(), press);
    }
    // Recorded above before the keyboard answers, so a press that the full buffer refuses is in
    // the recording too.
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
    // Cleared so that the next command's warning counts its own keys alone.
    keysLost_ = 0;
  }

  bool show(const ScriptCommand& command, std::string& error) override {
    // Reports success without doing anything, so a picture command writes no file during
    // verification.
    if (setup_.verifying) return true;  // a verification shows only its games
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
        // The picture goes to its own file, so this case returns without the flush of the output
        // stream below.
        if (!writePicturePng(shown(), command.text, why)) {
          error = "cannot write " + command.text + ": " + why;
          return false;
        }
        return true;
      }
      default:
        return true;
    }
    // Cleared first so that an old error is not blamed on this flush; if the stream fails without
    // setting it, the general text is used.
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
      case ScriptRunner::State::kRunning: {
        std::uint64_t at = runner_.stopAt();
        if (setup_.recorder) {
          // Stops at whichever comes first: with the runner at 500, 120 checkpoints passed and the
          // next check 200 away, the stop is 320.
          at = std::min(at, checkpointsPassed() + setup_.recorder->checkpointsToNextCheck());
        }
        stopAtCheckpoint(at);
        return;
      }
      case ScriptRunner::State::kDone:
        // The script is over but the replay still awaits something, so the game runs on to one
        // more checkpoint. The flag allows this once, and an ended program has no further
        // checkpoint to reach.
        if (world_ && world_->awaiting() && !lingered_ && !programEnded()) {
          lingered_ = true;
          stopAtCheckpoint(0);
          return;
        }
        // Must come before the verdict: a divergence reported from within this call throws, and
        // "verified" is then not printed.
        if (world_) world_->replayOver();
        if (setup_.verifying) {
          out_ << (!world_ || world_->games() == 0
                       ? "no game ended in the recording; what it holds is "
                         "verified\n"
                       : "verified\n");
          out_.flush();
        }
        throw ScriptStop{0};
      case ScriptRunner::State::kFailed:
        errors_ << (setup_.verifying ? setup_.name + " " : std::string()) << "script line "
                << runner_.failedLine() << ": " << runner_.failure() << "\n";
        errors_.flush();
        // A recording whose commands cannot be carried out as written has diverged; one that
        // cannot be read is no recording.
        if (setup_.verifying) {
          // The failure's wording decides the status: text holding this phrase counts as a
          // divergence and gives 1, other text gives 2. The phrase must stay in step with the
          // runner's messages.
          const bool malformed = runner_.failure().find("' cut short: ") == std::string::npos;
          if (!malformed) {
            out_ << "game " << (world_ ? world_->games() : 0) + 1
                 << ": diverged: " << runner_.failure() << "\n";
            out_.flush();
          }
          throw ScriptStop{malformed ? 2 : 1};
        }
        throw ScriptStop{reader_.readFailed() ? 2 : 3};
    }
  }

  // RunWorld::Watcher.
  void diverged(std::uint64_t checkpoint, int game, const std::string& what) override {
    // Does not return. Under verification a divergence is a result, printed to the output with
    // status 1; in an ordinary replay it is an error with status 3.
    const std::string where = "diverged at checkpoint " + std::to_string(checkpoint) + " in game " +
                              std::to_string(game) + ": " + what;
    if (setup_.verifying) {
      out_ << "game " << game << ": " << where << "\n";
      out_.flush();
      throw ScriptStop{1};
    }
    errors_ << "vurek: " << setup_.name << " " << where << "\n";
    errors_.flush();
    throw ScriptStop{3};
  }

  void gameVerified(const RecordedResult& result) override {
    if (!setup_.verifying) return;
    out_ << "game " << result.game << ": " << describeResult(result.result, result.recordStored)
         << ": verified\n";
    out_.flush();
  }

  // After the program's end the pictures come from the display as it stood before the ending,
  // while printState() reads the current one.
  static const Display& shown() { return programEnded() ? displayBeforeEnding() : display(); }

  void printScreen() {
    for (int row = 1; row <= kScreenRows; ++row) out_ << cp866ToUtf8(rowText(shown(), row)) << "\n";
  }

  void printColours() {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const auto& cells : shown().cells) {
      std::string row;
      // A dot marks a cell not written to; otherwise the low four bits give one hex digit, so
      // foreground 12 prints as c.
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
    // The division drops the remainder: 1999 nanoseconds print as 1us.
    out_ << "clock=" << virtualNanos() / 1000 << "us checkpoints=" << checkpointsPassed() << "\n";
  }

  // Must stay declared before runner_, which is constructed from it.
  ScriptReader reader_;
  ScriptRunner runner_;
  std::ostream& out_;
  std::ostream& errors_;
  const RunSetup& setup_;
  // Empty for a script with neither head nor recorder, hence the tests before each use.
  std::optional<RunWorld> world_;
  std::uint32_t ticks_ = 0;
  std::uint64_t waits_ = 0;  // the name entry's key waits so far
  bool recordingBegun_ = false;
  bool lingered_ = false;  // played on to the checkpoint after the script's end
  int keysLost_ = 0;       // by the presses of the command being given
};

}  // namespace

int runScript(std::istream& script, std::ostream& out, std::ostream& errors, void (*program)(),
              const RunSetup& setup) {
  ScriptHost scriptHost(script, out, errors, setup);
  return scriptHost.run(program);
}

// Handles the recording file first, then finds out what `name` is: standard input, a link or a
// script file.
int runScriptFile(const std::string& name, std::istream& standardInput, std::ostream& out,
                  std::ostream& errors, void (*program)(), const RunSetup& given) {
  RunSetup setup = given;
  ScriptRecorder recorder;
  if (!setup.recordFile.empty() && !setup.recorder) {
    std::string error;
    if (!recorder.open(setup.recordFile, error)) {
      errors << "vurek: " << error << "\n";
      return 2;
    }
    recorder.writeEveryLine(false);  // nothing waits for it to be read as the run goes
    setup.recorder = &recorder;
    // Calls itself with the recorder now set, which skips this branch. Every early return of the
    // inner call thus still passes through close() below.
    const int status = runScriptFile(name, standardInput, out, errors, program, setup);
    if (!recorder.close(error)) {
      errors << "vurek: " << error << "\n";
      // A failing run keeps its own status; a failed close turns only a success into 2.
      return status == 0 ? 2 : status;
    }
    return status;
  }
  if (name == "-") return runScript(standardInput, out, errors, program, setup);
  bool linked = false;
  std::string linkedRecording;
  std::string why;
  if (!recordingOfArgument(name, linked, linkedRecording, why)) {
    errors << "vurek: " << why << "\n";
    return 2;
  }
  if (linked) {
    std::istringstream link(linkedRecording);
    return runScript(link, out, errors, program, setup);
  }
  std::ifstream script(name, std::ios::binary);
  if (!script) {
    errors << "vurek: cannot open script " << name << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  struct stat status {};
  // Opening a directory as a stream can succeed and fail only at the first read, so it is refused
  // here with a clear message.
  if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    errors << "vurek: cannot read script " << name << ": " << std::strerror(EISDIR) << "\n";
    return 2;
  }
  return runScript(script, out, errors, program, setup);
}

// Accepts a recording's file or an existing link, and checks the text as a script before anything
// is printed.
int printLink(const std::string& name, std::ostream& out, std::ostream& errors) {
  bool linked = false;
  std::string text;
  std::string why;
  if (!recordingOfArgument(name, linked, text, why)) {
    errors << "vurek: " << why << "\n";
    return 2;
  }
  if (!linked) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream whole;
    if (!file || !(whole << file.rdbuf())) {
      errors << "vurek: cannot read " << name << ": " << std::strerror(errno) << "\n";
      return 2;
    }
    text = whole.str();
  }
  std::istringstream lines(text);
  std::vector<ScriptCommand> commands;
  // Parsing serves only as a check: the link is made from the text as read, not from these
  // commands.
  if (!readScript(lines, commands, why)) {
    errors << "vurek: " << name << " " << why << "\n";
    return 2;
  }
  if (!scriptHasHead(commands)) {
    errors << "vurek: " << name << " is no recording: it has no head\n";
    return 2;
  }
  std::string link;
  if (!makeLink(text, link, why)) {
    errors << "vurek: " << name << ": " << why << "\n";
    return 2;
  }
  out << link << "\n";
  return 0;
}

}  // namespace vurek
