#pragma once
// The recording of a run as a script: the keys of the run at the checkpoints where they
// arrived, so that any front end that plays scripts gives the game the same keys at the same
// checkpoints.
#include <cstdint>
#include <cstdio>
#include <string>

#include "hosts/script/keynames.h"

namespace vurek {

// How every recording begins; a file that begins otherwise is not overwritten.
inline constexpr char kRecordingFirstLine[] = "# a run of vurek ";

class ScriptRecorder {
 public:
  ScriptRecorder() = default;
  ScriptRecorder(const ScriptRecorder&) = delete;
  ScriptRecorder& operator=(const ScriptRecorder&) = delete;
  ~ScriptRecorder();

  // Opens `fileName` for the recording; false with `error` when it cannot be written, or when it
  // must not be: the record file, a file with something in it that is not a recording, a block
  // device or a disk's, or a name reached through another player's symbolic link in a shared
  // sticky folder. A pipe or another character device is written as it is (opening a pipe with
  // no reader fails at once).
  bool open(const std::string& fileName, std::string& error);

  // The recording proper, once the seed is known: a comment line and "ticks N".
  void begin(std::uint32_t ticks);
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

  // Writes out and closes the file; false with `error` when some of the recording could not be
  // written (a full disk). Without a file open, true.
  bool close(std::string& error);

 private:
  void runTo(std::uint64_t checkpoint);
  void line(const std::string& text);
  std::FILE* file_ = nullptr;
  std::string fileName_;
  bool regularFile_ = false;
  int writeError_ = 0;      // errno of the first failed write
  std::uint64_t mark_ = 0;  // the checkpoint the script stands at
};

}  // namespace vurek
