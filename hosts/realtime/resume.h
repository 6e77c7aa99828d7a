#pragma once
// A run cut short (a signal from outside, SIGKILL, a crash, a terminal or X server lost), found
// at the next start among the kept runs and offered to go on where it stopped.
//
// A kept run may be offered when it is the player's own regular file in the player's own
// folder, made by this version of the program within the last 7 days, has none of the
// program's own ends ("end", "over ..."), was cut while a game was played (its last "#| game"
// comes after its last "#| results"), has not been asked about since its cut (its last line is
// no "#| asked"), and no game holds its lock. The run found is kept locked until it is given
// back or handed to the recorder of the game that goes on: of two starts at once, one asks.
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/script/command.h"

namespace vurek {

// How old a cut may be and still be offered.
constexpr std::int64_t kOfferedForSeconds = 7 * 24 * 3600;

struct CutRun {
  CutRun() = default;
  CutRun(CutRun&& other) noexcept;
  CutRun& operator=(CutRun&& other) noexcept;
  CutRun(const CutRun&) = delete;
  CutRun& operator=(const CutRun&) = delete;
  ~CutRun();

  bool found() const { return fd >= 0; }

  std::string path;
  int fd = -1;  // open for writing, locked
  // What replays: the run's lines up to the end of its last whole line, or, where the cut came
  // inside the record file's steps (a file opened, or a save begun, whose close the run does not
  // hold), up to the checkpoint just before the first of them: the game takes those steps again
  // live, as it goes on (a save that finds its own line stored then counts as saved).
  std::vector<ScriptCommand> script;
  // Where in the file the lines that replay end (a byte offset), when the run goes on.
  std::int64_t goesOnFrom = -1;
  std::int64_t modifiedSeconds = 0;
};

// The newest run in `folder` that may be offered now (`nowSeconds`, Unix time), or none. A run
// that looked offerable but cannot be (damaged, not the player's) is told of on `notes`, one
// line each.
CutRun findCutRun(const std::string& folder, std::int64_t nowSeconds, std::string& notes);

// Notes in the run that it was asked about, with the answer, before anything is replayed: a
// cut is asked about once. A last line cut off in its middle (SIGKILL) is dropped first; on yes,
// so are the lines of record file steps that the game takes again (from `goesOnFrom` on), so
// that the run goes on growing as it is played from there. False with `error` when the run
// cannot be written (a full disk): then it is not to be resumed.
bool markAsked(CutRun& run, bool yes, std::string& error);

// Gives the run and its lock back, unchanged.
void giveBack(CutRun& run);

// The question's band (80 cells, code page 866), and the answer a typed character gives:
// 1 yes (Д, д, y, Y), 0 no (Н, н, n, N), -1 none. `character` is a code page 866 byte.
const std::string& offerBandText();
int offerAnswerOf(int character);

}  // namespace vurek
