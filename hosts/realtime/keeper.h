#pragma once
// Every run in the window and the terminal is kept: recorded as it goes (hosts/script/recorder.h,
// written by a thread of its own) into the player's folder of kept runs,
// $XDG_STATE_HOME/vurek/games/ (by default ~/.local/state/vurek/games/), one file a run named
// vurek-YYYYMMDD-HHMMSS-PID.rec (local time). The folder is the player's own: it is created
// 0700, and a folder or a file that is a symbolic link or another's is refused with a message;
// files are opened with O_NOFOLLOW and are 0600, or 0640 where the player has made the folder
// group-readable. At the start of a run the older runs are removed, so that the last 50 are kept
// and every run with a game that stored a new record besides; only files of that name pattern
// are ever removed. A folder that cannot be made or written, or a full disk, keeps nothing and
// never stops or slows the game: one line on standard error says so.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/script/command.h"
#include "hosts/script/recorder.h"
#include "hosts/script/recording.h"

namespace vurek {

// The most runs kept besides those with a record.
constexpr std::size_t kKeptRuns = 50;

// The folder's path from the environment (empty when neither XDG_STATE_HOME nor HOME is an
// absolute path).
std::string keptRunsFolder();
// Whether `name` is one of the game's own kept runs' names.
bool isKeptRunName(const std::string& name);

// What a kept run holds.
struct KeptRun {
  std::string name;  // in the folder
  std::string path;
  bool headed = false;
  RecordingHead head;
  std::vector<RecordedResult> games;
  bool ended = false;  // it has its end line ("over")
  bool recordSet() const;
};

// The kept runs, oldest first; false with `error` when the folder cannot be read or is refused
// (no folder yet: true, none).
bool listKeptRuns(std::vector<KeptRun>& runs, std::string& error);
// Reads one recording's head and results (at most the first 16 MB).
bool readKeptRun(const std::string& path, KeptRun& run);

// --replay's names of kept runs: "last" (the newest) and "best" (the newest with the record that
// `recordFile` holds now); anything else is a file name, returned as it is. False with `error`
// when there is no such run.
bool resolveReplayName(const std::string& given, const std::string& recordFile, std::string& path,
                       std::string& error);
// Whether a replay (its commands) has game N (from 1): its result lines, and the game after the
// last of them; false with `error` when not.
bool replayHasGame(const std::vector<ScriptCommand>& script, int game, std::string& error);
// `vurek --games`: the kept games, one line each, to standard output; the exit status.
int printKeptGames();

// The keeping of the run that starts: prunes the folder and opens the run's file; a refusal or a
// failure is one line on standard error, and then nothing is kept.
class RunKeeping {
 public:
  explicit RunKeeping(bool keep);
  ~RunKeeping();
  RunKeeping(const RunKeeping&) = delete;
  RunKeeping& operator=(const RunKeeping&) = delete;
  // The run's recorder, or null when nothing is kept.
  ScriptRecorder* recorder() { return kept_ ? &recorder_ : nullptr; }

 private:
  ScriptRecorder recorder_;
  bool kept_ = false;
  int folder_ = -1;
};

}  // namespace vurek
