#pragma once
// A run followed as it is played (vurek --watch): its script read as its game writes it. The
// lines that are there are read at once; at the end of what is written the reader waits for
// more while the game runs (its lock is held), and ends when the game has gone. It never
// writes.
#include <cstdint>
#include <functional>
#include <string>

#include "hosts/script/command.h"

namespace vurek {

class FollowedRun final : public ScriptSource {
 public:
  // What the watched run says about its life, as its lines are read.
  enum class Life { kPaused, kGoesOn, kCut, kGone };

  FollowedRun() = default;
  FollowedRun(const FollowedRun&) = delete;
  FollowedRun& operator=(const FollowedRun&) = delete;
  ~FollowedRun() override;

  // Opens the run in `path` for reading; false with `error` (it cannot be read: its player has
  // not made it readable, or it is no run).
  bool open(const std::string& path, std::string& error);
  // The newest run in `folder` that a game plays now; empty when none does.
  static std::string newestRunning(const std::string& folder);
  const std::string& path() const { return path_; }
  // Whether the run is a recording with a head (its record file's steps come with it).
  bool headed() const { return headed_; }

  // Set by the host before the replay. `waitAMoment` is called at the end of what is written:
  // it lets a moment pass (the front end sleeps, takes keys, shows its picture) and returns
  // false when the watch is to end. `told` hears of the run's pauses, its cut and its end.
  std::function<bool()> waitAMoment;
  std::function<void(Life)> told;

  bool next(ScriptCommand& command) override;

 private:
  // Reads what was added to the file; whether a whole line is there.
  bool readMore();
  bool gameRuns();

  int fd_ = -1;
  std::string path_;
  std::string pending_;  // read and not yet handed out (at most one unfinished line)
  int lineNumber_ = 0;
  bool over_ = false;
  bool headed_ = false;
};

// The run --watch names (`watchFile`, or when empty the player's newest running one), opened;
// false with `error` when there is none or it cannot be read, or when a replay or a recording
// is asked for too (`alsoReplayed`).
bool openWatchedRun(const std::string& watchFile, bool alsoReplayed, FollowedRun& run,
                    std::string& error);

// A folder of the watcher's own, made and entered for the watch and removed after it: what the
// game watched does with its record file happens there, on a copy, never to the watcher's files.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();
  // Makes the folder with a copy of `keep` (a file of the current folder, if there) and makes
  // it the current folder.
  bool enter(const std::string& keep, std::string& error);

 private:
  std::string path_, from_;
};

}  // namespace vurek
