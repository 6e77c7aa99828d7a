#pragma once
// The world of a run with a recording of the new kind (hosts/script/recording.h): what the host
// sets as the console's RunWitness while the program runs. It
//   - records the record file's steps, each game's result and checks along the way into the
//     recorder, when the run is recorded;
//   - serves the record file's steps from the recording, when a recording with a head is
//     replayed, so that no file is touched, and checks the machine's state at every check line
//     and each game's result against the recording: the first difference is a divergence,
//     which the host is told of and which ends the replay.
// Game thread only.
#include <cstdint>
#include <deque>
#include <string>

#include "console/witness.h"
#include "hosts/script/command.h"
#include "hosts/script/recorder.h"

namespace vurek {

class RunWorld final : public RunWitness {
 public:
  struct Diverged {};
  class Watcher {
   public:
    virtual ~Watcher() = default;
    // The replay diverged from the recording at this checkpoint of game `game` (from 1):
    // `what` says how. The host leaves the program or the script its way; where it returns
    // (the program has ended already), RunWorld throws Diverged.
    virtual void diverged(std::uint64_t checkpoint, int game, const std::string& what) = 0;
    // Game `result.game` of the recording ended as recorded.
    virtual void gameVerified(const RecordedResult& result) { (void)result; }
  };

  // `recorder` (may be null) records the run; `serving`: a recording with a head is replayed.
  RunWorld(Watcher& watcher, ScriptRecorder* recorder, bool serving)
      : watcher_(watcher), recorder_(recorder), serving_(serving) {}

  // A file, check or result line of the recording, as the script runner meets it.
  void recorded(const ScriptCommand& command);
  // The replay is over (its last line was carried out): a result or a file step the recording
  // still holds that the game did not reach is a divergence. From here the files are the
  // folder's (the keyboard is the player's).
  void replayOver();
  // From here the run's record file steps and results are recorded into `recorder` (a run that
  // goes on where it was cut: replayed to there, recorded from there).
  void recordInto(ScriptRecorder* recorder) { recorder_ = recorder; }
  // Games ended so far.
  int games() const { return games_; }
  // Whether the recording has a file step or a result that the game has yet to reach: a
  // recording ends where its last line was written, inside the step that took it, so the host
  // plays on to the next checkpoint before replayOver().
  bool awaiting() const { return serving_ && (!outcomes_.empty() || !results_.empty()); }

  bool serves() const override { return serving_; }
  FileOutcome serve(FileCall call, int location, std::size_t size) override;
  void taken(const FileOutcome& outcome) override;
  void gameEnded(const GameResult& result, bool recordStored) override;

 private:
  [[noreturn]] void diverge(const std::string& what);

  Watcher& watcher_;
  ScriptRecorder* recorder_;
  bool serving_;
  int games_ = 0;
  std::deque<FileOutcome> outcomes_;    // served in turn
  std::deque<RecordedResult> results_;  // expected in turn
};

}  // namespace vurek
