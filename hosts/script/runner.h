#pragma once
// The run state machine of the script language, the same for every front end that plays
// scripts (the headless driver, the window's replay, ...).
//
// A host that plays a script owns a ScriptRunner and a ScriptPlayer and tells the runner, on the
// game's thread, what the console tells the host:
//
//   Host::programStarting  -> begin()          (then ticks() gives the seed, if the script has one)
//   Host::atCheckpoint     -> atCheckpoint()   (at the stop asked for, or at any other checkpoint)
//   Host::pollFoundNothing -> pollFoundNothing()
//   Host::keyLineHidden    -> keyLineHidden()  (a play step begins)
//   Host::pictureChanged   -> pictureChanged()
//   Host::awaitKey         -> awaitingKey()    (the name entry waits and the buffer is empty)
//   runProgram returned    -> programEnded()
//
// After begin(), atCheckpoint(), awaitingKey() and programEnded() the host looks at state():
// while kRunning it makes the console stop at stopAt() (together with stops of its own); kDone
// means the script is over, kFailed that a line was malformed or a command was cut short,
// failure() saying which and why. The other three calls return true when the runner wants the
// next checkpoint. The runner hands
// out the script's presses and the commands that show something through the ScriptPlayer, in
// script order, from within these calls.
//
// A command that runs the game (run, steps, idle, wait, end) is done at the first checkpoint
// where its condition holds. One that cannot finish is cut short: when the program ended first,
// when the name entry waits for a key while neither idle nor a wait for a text standing on the
// screen runs, when the game repeats itself (below), and after kMostCheckpointsPerCommand
// checkpoints as the last resort.
//
// The game repeats itself when the keyboard has been polled empty twice, with the same picture
// (pixels, cells, colours and cursor) at both polls, no play step begun and no key given in
// between: only a key changes what the game does next, so from there it goes round the same
// loop for ever (the title screen between passes, the briefing and the results screen waiting).
// A "steps", "wait" or "end" still unfinished then is cut short at once; "run" always finishes.
#include <cstdint>
#include <optional>
#include <string>

#include "hosts/script/command.h"

namespace vurek {

// What a host does for the script.
class ScriptPlayer {
 public:
  virtual ~ScriptPlayer() = default;
  // Gives the game this press now; `waiting` when the name entry waits for a key.
  virtual void press(const KeyPress& press, bool waiting) = 0;
  // The presses of this "key" or "type" command have all been given.
  virtual void pressesGiven(const ScriptCommand&) {}
  // Carries out echo, screen, colours, state, clock or png as the host shows things; false with
  // `error` when that failed, which stops the script.
  virtual bool show(const ScriptCommand& command, std::string& error) = 0;
  // A line of a recording with a head: a file step's outcome, a check or a game's result, for
  // the host's RunWorld (hosts/script/world.h).
  virtual void recorded(const ScriptCommand& command) { (void)command; }
};

class ScriptRunner {
 public:
  enum class State { kRunning, kDone, kFailed };
  static constexpr std::uint64_t kNoStop = UINT64_MAX;

  ScriptRunner(ScriptSource& source, ScriptPlayer& player) : source_(source), player_(player) {}

  // The program is starting: carries out the commands up to the first that runs the game.
  void begin();
  // The seed the script gives ("ticks"), once begin() has run.
  std::optional<std::uint32_t> ticks() const { return ticks_; }
  // The head of a recording, once begin() has run; none for a script without one.
  const std::optional<RecordingHead>& head() const { return head_; }

  void atCheckpoint();
  // These three say whether the runner wants to look at the next checkpoint; the host then
  // makes it call atCheckpoint() (they never end or fail the script).
  bool pollFoundNothing();
  bool keyLineHidden();
  bool pictureChanged();
  void awaitingKey();
  void programEnded();

  State state() const { return state_; }
  // While kRunning: the checkpoint at which atCheckpoint() must come next (a number already
  // passed: the next one), or kNoStop.
  std::uint64_t stopAt() const;
  // kFailed: the failing line's number and why ("'steps 1' cut short: ..." or why the line is
  // malformed).
  int failedLine() const { return failedLine_; }
  const std::string& failure() const { return failure_; }

 private:
  enum class Mode { kNone, kRun, kSteps, kIdle, kWait, kEnd };

  void advance(bool waiting);
  bool start(ScriptCommand&& command);
  bool done() const;
  void fail(int line, std::string why);
  void cutShort(const std::string& why);
  void givePresses(const ScriptCommand& command, bool waiting);

  ScriptSource& source_;
  ScriptPlayer& player_;
  State state_ = State::kRunning;
  std::optional<std::uint32_t> ticks_;
  std::optional<RecordingHead> head_;
  bool programEnded_ = false;
  int failedLine_ = 0;
  std::string failure_;

  // The command that runs the game.
  Mode mode_ = Mode::kNone;
  ScriptCommand current_;
  std::uint64_t capAt_ = 0;
  std::uint64_t runTarget_ = 0;
  std::uint64_t stepsLeft_ = 0;
  bool idleReached_ = false;
  bool lookNext_ = false;  // the next checkpoint is to look at the command
  bool repeating_ = false;

  // What the last empty poll saw.
  bool polledEmpty_ = false;
  bool stepSincePoll_ = false;
  std::uint64_t pollPicture_ = 0;
  bool pictureChangedSinceHash_ = false;
  std::uint64_t hashedPicture_ = 0;
  bool hashed_ = false;
};

// A fingerprint of what the display shows: its pixels, cells, colours, cursor and mode.
std::uint64_t displayFingerprint();

}  // namespace vurek
