#pragma once
// Runs as scripts of the headless format: a recorder that writes the keys of a run at the
// checkpoints where they arrived, and the reader of the scripts the window replays.
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "hosts/script/recorder.h"
#include "hosts/window/keys.h"

namespace vurek {
using RunRecorder = ScriptRecorder;
}  // namespace vurek

// Until the window plays scripts through the script language's own run state machine
// (hosts/script/runner.h), its replay keeps a command list of its own under these names, and a
// recorder that reports its failures itself.
#define ScriptCommand ReplayCommand
#define readScript readReplayScript
#define ScriptRecorder ReplayRecorder

namespace vurek {

class ScriptRecorder {
 public:
  // Opens the file; false, said on standard error, when it cannot or must not be written.
  bool open(const std::string& fileName, std::uint32_t ticks) {
    std::string error;
    if (!recorder_.open(fileName, error)) {
      std::fprintf(stderr, "vurek: %s\n", error.c_str());
      return false;
    }
    recorder_.begin(ticks);
    return true;
  }
  void pressAtCheckpoint(std::uint64_t checkpoint, const KeyPress& press) {
    recorder_.pressAtCheckpoint(checkpoint, press);
  }
  void pressWhileWaiting(std::uint64_t checkpoint, const KeyPress& press) {
    recorder_.pressWhileWaiting(checkpoint, press);
  }
  void programEnded() { recorder_.programEnded(); }
  void stoppedAt(std::uint64_t checkpoint) { recorder_.stoppedAt(checkpoint); }
  // A recording that could not be written whole is said on standard error.
  void close() {
    std::string error;
    if (!recorder_.close(error)) std::fprintf(stderr, "vurek: %s\n", error.c_str());
  }

 private:
  RunRecorder recorder_;
};

// One command of a replayed script.
struct ScriptCommand {
  enum Kind { kTicks, kPress, kRun, kSteps, kIdle, kWait, kEnd, kIgnored };
  Kind kind = kIgnored;
  std::uint64_t number = 0;
  std::vector<KeyPress> presses;
  std::string text;  // kWait: code page 866
  int line = 0;
};

// Reads a script with the script language's parser; false with a message naming the line for
// anything the headless driver would reject.
bool readScript(std::istream& in, std::vector<ScriptCommand>& commands, std::string& error);

}  // namespace vurek
