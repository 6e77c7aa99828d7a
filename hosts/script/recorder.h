#pragma once
// The recording of a run as a script: the keys of the run at the checkpoints where they
// arrived, so that any front end that plays scripts gives the game the same keys at the same
// checkpoints.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "hosts/script/keynames.h"
#include "hosts/script/linewriter.h"
#include "hosts/script/recording.h"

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
  // must not be: the record file, a file with something in it that is not a recording, a block
  // device or a disk's, or a name reached through another player's symbolic link in a shared
  // sticky folder. A pipe or another character device is written as it is (opening a pipe with
  // no reader fails at once). A regular file is locked (flock, exclusive) while the recorder
  // has it open, which tells every other program that the run goes on.
  bool open(const std::string& fileName, std::string& error);
  // Goes on writing the run open (and locked) as `fd`, which was replayed to `checkpoint`: its
  // further lines follow what it holds, written by a LineWriter thread as a kept run's are,
  // except that a failure to write keeps what the file holds. Takes `fd` over.
  void adopt(int fd, const std::string& fileName, std::uint64_t checkpoint);
  // Records into a file opened by the caller (a kept run), written by a LineWriter thread;
  // `folderFd` and `name` say where it is, to remove it when it cannot be written.
  void openWritten(int fd, int folderFd, const std::string& name);

  // The recording proper, once the seed is known: a comment line and the head.
  void begin(const RecordingHead& head);
  // A press given to the game at the checkpoint with this number, before that checkpoint
  // looked at the keys; the machine's state is checked first.
  void pressAtCheckpoint(std::uint64_t checkpoint, const KeyPress& press);
  // A press given while the name entry waits with an empty buffer, the last checkpoint passed
  // being `checkpoint`; `wait` numbers the host's waits (Host::awaitKey calls), so that presses
  // given together in one wait are replayed together.
  void pressWhileWaiting(std::uint64_t checkpoint, const KeyPress& press, std::uint64_t wait);
  // At a stop of the host: a check when a second of virtual time has passed since the last.
  void atStop(std::uint64_t checkpoint);
  // The most checkpoints from now before atStop would check (for a host that stops only where
  // it must).
  std::uint64_t checkpointsToNextCheck() const;
  // The run has come to this checkpoint (a progress line, so that a run cut short shows how far
  // it came; a replay passes over it).
  void progress(std::uint64_t checkpoint);
  // A step on the record file ended so at this checkpoint.
  void fileStep(std::uint64_t checkpoint, const FileOutcome& outcome);
  // A game ended at this checkpoint.
  void gameEnded(std::uint64_t checkpoint, const RecordedResult& result);
  // The program ended by itself with this status ("end"), or it was stopped at this checkpoint
  // (the window closed), which the script reaches with a last "run".
  void programEnded(int status);
  void stoppedAt(std::uint64_t checkpoint);
  // The run was cut short from outside at this checkpoint by `signal`.
  void cutAt(std::uint64_t checkpoint, int signal);
  // A line about the run's life (after kRunLifeLine) standing at this checkpoint.
  void lifeLine(std::uint64_t checkpoint, const std::string& text);

  // Whether each line is written out at once (the default), so that what was recorded survives
  // the program; else when the buffer fills and at the close (the script driver's own runs).
  void writeEveryLine(bool each) { writeEveryLine_ = each; }

  // Writes out and closes the file; false with `error` when some of the recording could not be
  // written (a full disk). Without a file open, true.
  bool close(std::string& error);

 private:
  void runTo(std::uint64_t checkpoint);
  void line(const std::string& text);
  void check(std::uint64_t checkpoint);
  std::FILE* file_ = nullptr;
  std::unique_ptr<LineWriter> writer_;
  std::string fileName_;
  bool regularFile_ = false;
  bool writeEveryLine_ = true;
  int writeError_ = 0;               // errno of the first failed write
  std::uint64_t mark_ = 0;           // the checkpoint the script stands at
  std::int64_t nextCheckNanos_ = 0;  // on the virtual clock
  // The wait of the last line, when it was a press given while waiting.
  std::uint64_t pressedInWait_ = 0;
  bool lastPressedWaiting_ = false;
};

}  // namespace vurek
