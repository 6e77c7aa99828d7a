#pragma once
// Runs as scripts of the headless format: a recorder that writes the keys of a run at the
// checkpoints where they arrived, and the reader of the scripts the window replays.
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "hosts/window/keys.h"

// Until the window plays scripts through the script language's own run state machine
// (hosts/script/runner.h), its replay keeps a command list of its own under these names.
#define ScriptCommand ReplayCommand
#define readScript readReplayScript

namespace vurek {

// Writes "ticks N", then "run N", "idle" and key lines, so that the headless driver gives the
// game the same keys at the same checkpoints.
class ScriptRecorder {
 public:
  // Opens the file; false when it cannot be created.
  bool open(const std::string& fileName, std::uint32_t ticks);
  bool isOpen() const { return file_ != nullptr; }
  // A press given to the game at the checkpoint with this number, before that checkpoint
  // looked at the keys.
  void pressAtCheckpoint(std::uint64_t checkpoint, const KeyPress& press);
  // A press given while the name entry waits with an empty buffer, the last checkpoint passed
  // being `checkpoint`.
  void pressWhileWaiting(std::uint64_t checkpoint, const KeyPress& press);
  // The program ended by itself ("end"), or it was stopped at this checkpoint (the window
  // closed), which the script reaches with a last "run".
  void programEnded();
  void stoppedAt(std::uint64_t checkpoint);
  void close();
  ~ScriptRecorder() { close(); }

 private:
  void runTo(std::uint64_t checkpoint);
  void line(const std::string& text);
  std::FILE* file_ = nullptr;
  std::uint64_t mark_ = 0;  // the checkpoint the script stands at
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
