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
// How the lines about the run's life begin: where it was cut short and by which signal, where it
// was asked to go on and the answer, where it paused, where a game's play began and where its
// results waited for a key. They are comments to the script language, so that a replay (also by
// an older build) plays through them.
inline constexpr char kRunLifeLine[] = "#| ";

class ScriptRecorder {
 public:
  ScriptRecorder() = default;
  ScriptRecorder(const ScriptRecorder&) = delete;
  ScriptRecorder& operator=(const ScriptRecorder&) = delete;
  ~ScriptRecorder();

  // Opens `fileName` for the recording; false with `error` when it cannot be written, or when it
  // must not be: the record file, a file with something in it that is not a recording, or one
  // another game is writing. A device or a pipe is written as it is (opening a pipe with no
  // reader fails at once). A regular file is locked (flock, exclusive) while the recorder has
  // it open, which tells every other program that the run goes on.
  bool open(const std::string& fileName, std::string& error);
  // Goes on writing the run open (and locked) as `fd`, which was replayed to `checkpoint`: its
  // further lines follow what it holds. Takes `fd` over.
  void adopt(int fd, const std::string& fileName, std::uint64_t checkpoint);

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
  // The run was cut short from outside at this checkpoint by `signal`.
  void cutAt(std::uint64_t checkpoint, int signal);
  // The run has come to this checkpoint (written now and then, so that a run killed keeps
  // nearly all it played).
  void progress(std::uint64_t checkpoint) { runTo(checkpoint); }
  // A line about the run's life (after kRunLifeLine) standing at this checkpoint.
  void lifeLine(std::uint64_t checkpoint, const std::string& text);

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
