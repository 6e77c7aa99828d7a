/*
 * Plays a script against the running game. advance carries out commands until one needs the game
 * to run; start sets that command up, and control goes back to the game. The game's events then
 * come in through pollFoundNothing, keyLineHidden and pictureChanged, which mostly just set
 * lookNext_, and stopAt tells how far the game may run before atCheckpoint must look. There the
 * command is found done, and advance goes on, or it is cut short. Once state_ leaves kRunning,
 * these calls no longer move the script.
 */
#include "hosts/script/runner.h"

#include <algorithm>
#include <cstring>

#include "console/keyboard.h"
#include "console/screen.h"

namespace vurek {

namespace {

// Changing either number changes every fingerprint, so one noted earlier would no longer match.
constexpr std::uint64_t kHashPrime = 0x100000001B3ULL;
constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ULL;

// The old hash is shifted into the new one, so the order of the values counts and not only which
// they are.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  hash ^= value + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
  return hash * kHashPrime;
}

// The pixels and the cells, in four lanes of eight bytes.
std::uint64_t pictureHash(const Display& shown) {
  std::uint64_t lanes[4] = {kHashStart, kHashStart + 1, kHashStart + 2, kHashStart + 3};
  const auto* bytes = reinterpret_cast<const unsigned char*>(shown.pixels);
  constexpr std::size_t kBytes = sizeof(shown.pixels);
  // The loop takes 32 bytes a turn and has no step for a remainder.
  static_assert(kBytes % 32 == 0);
  for (std::size_t at = 0; at < kBytes; at += 32) {
    for (int lane = 0; lane < 4; ++lane) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + at + lane * 8, 8);
      lanes[lane] = (lanes[lane] ^ word) * kHashPrime;
    }
  }
  std::uint64_t hash = mix(mix(mix(lanes[0], lanes[1]), lanes[2]), lanes[3]);
  for (const auto& row : shown.cells) {
    for (const Cell& cell : row) {
      // Each part has its own bits: byte 41 hex in foreground 7, written, gives 10741 hex.
      hash = mix(hash, cell.byte | std::uint64_t{cell.foreground} << 8 |
                           std::uint64_t{cell.written} << 16);
    }
  }
  return hash;
}

// Kept apart from pictureHash so that pollFoundNothing can reuse the costly hash of the pixels and
// take only these few values anew.
std::uint64_t smallPartsHash(const Display& shown, std::uint64_t hash) {
  for (int value : {shown.graphics ? 1 : 0, shown.textWidth, shown.foreground, shown.background,
                    shown.cursorRow, shown.cursorColumn}) {
    hash = mix(hash, static_cast<std::uint64_t>(value));
  }
  return hash;
}

}  // namespace

std::uint64_t displayFingerprint() {
  return smallPartsHash(display(), pictureHash(display()));
}

void ScriptRunner::begin() {
  advance(false);
}

void ScriptRunner::fail(int line, std::string why) {
  state_ = State::kFailed;
  mode_ = Mode::kNone;
  failedLine_ = line;
  failure_ = std::move(why);
}

// Names the command in current_, so it fits only failures of a command that start has taken over;
// others go to fail with their own line.
void ScriptRunner::cutShort(const std::string& why) {
  fail(current_.line, "'" + current_.source + "' cut short: " + why);
}

void ScriptRunner::givePresses(const ScriptCommand& command, bool waiting) {
  for (const KeyPress& press : command.presses) player_.press(press, waiting);
  player_.pressesGiven(command);
  // What the game does next may differ now.
  polledEmpty_ = false;
}

// Carries out the script's commands up to the next one that runs the game.
void ScriptRunner::advance(bool waiting) {
  // No command is in force while the script's own commands are carried out, and none stays in
  // force when the script runs out.
  mode_ = Mode::kNone;
  ScriptCommand command;
  while (source_.next(command)) {
    switch (command.kind) {
      case ScriptCommand::kMalformed:
        return fail(command.line, command.text);
      case ScriptCommand::kTicks:
        ticks_ = static_cast<std::uint32_t>(command.number);
        break;
      case ScriptCommand::kHead:
        head_ = command.head;
        ticks_ = command.head.seed;
        break;
      case ScriptCommand::kFile:
      case ScriptCommand::kCheck:
      case ScriptCommand::kResult:
        player_.recorded(command);
        // recorded gives no answer here, so the state has to tell whether the run was ended during
        // the call.
        if (state_ != State::kRunning) return;
        break;
      case ScriptCommand::kProgress:
      case ScriptCommand::kOver:
        break;
      case ScriptCommand::kPress:
        givePresses(command, waiting);
        break;
      case ScriptCommand::kEcho:
      case ScriptCommand::kScreen:
      case ScriptCommand::kColours:
      case ScriptCommand::kState:
      case ScriptCommand::kClock:
      case ScriptCommand::kPng: {
        std::string error;
        if (!player_.show(command, error)) return fail(command.line, error);
        break;
      }
      case ScriptCommand::kRun:
      case ScriptCommand::kSteps:
      case ScriptCommand::kIdle:
      case ScriptCommand::kWait:
      case ScriptCommand::kEnd:
        // True means that the game must run now. False with the state still running is an "end"
        // after the program's end, and the script goes on with its next command.
        if (start(std::move(command))) return;
        if (state_ != State::kRunning) return;
        break;
    }
  }
  state_ = State::kDone;
}

// Starts a command that runs the game; false when there is nothing to run (an "end" after the
// program ended).
bool ScriptRunner::start(ScriptCommand&& command) {
  // Moved in before the check below, because cutShort reports the line and source of current_.
  current_ = std::move(command);
  if (programEnded_) {
    if (current_.kind != ScriptCommand::kEnd) cutShort("the program has ended");
    return false;
  }
  const std::uint64_t now = checkpointsPassed();
  // The limit counts from the start of each command, not from the start of the script.
  capAt_ = now + kMostCheckpointsPerCommand;
  lookNext_ = false;
  idleReached_ = false;
  repeating_ = false;
  switch (current_.kind) {
    case ScriptCommand::kRun:
      mode_ = Mode::kRun;
      runTarget_ = now + current_.number;
      break;
    case ScriptCommand::kSteps:
      mode_ = Mode::kSteps;
      stepsLeft_ = current_.number;
      break;
    case ScriptCommand::kIdle:
      mode_ = Mode::kIdle;
      break;
    case ScriptCommand::kWait:
      mode_ = Mode::kWait;
      // A text that already stands may bring no further change of the picture, so the next
      // checkpoint is asked for at once.
      lookNext_ = screenShows(display(), current_.text);
      break;
    default:
      mode_ = Mode::kEnd;
      break;
  }
  return true;
}

bool ScriptRunner::done() const {
  switch (mode_) {
    case Mode::kRun:
      return checkpointsPassed() >= runTarget_;
    case Mode::kSteps:
      return stepsLeft_ == 0;
    case Mode::kIdle:
      return idleReached_;
    case Mode::kWait:
      return screenShows(display(), current_.text);
    case Mode::kEnd:
    case Mode::kNone:
      break;
  }
  return false;
}

void ScriptRunner::atCheckpoint() {
  if (state_ != State::kRunning || mode_ == Mode::kNone) return;
  // Asked before the two failures below, so a command fulfilled at the very checkpoint where its
  // limit is reached still succeeds.
  if (done()) return advance(false);
  lookNext_ = false;
  if (repeating_) {
    return cutShort("the game repeats itself, waiting for a key that no command gives");
  }
  if (checkpointsPassed() >= capAt_) {
    cutShort(std::to_string(kMostCheckpointsPerCommand) + " checkpoints passed");
  }
}

bool ScriptRunner::pollFoundNothing() {
  if (state_ != State::kRunning) return false;
  if (mode_ == Mode::kIdle) {
    idleReached_ = true;
    // Assigns and returns true: the host is to stop at the next checkpoint, where done() sees
    // idleReached_.
    return lookNext_ = true;
  }
  // Only a command that can be cut short looks at the picture. Two polls with others between
  // them that went unlooked at tell as much as two polls in a row.
  if (mode_ != Mode::kSteps && mode_ != Mode::kWait && mode_ != Mode::kEnd) return false;
  // The pixels and cells are hashed again only when they have changed.
  if (!hashed_ || pictureChangedSinceHash_) {
    hashedPicture_ = pictureHash(display());
    pictureChangedSinceHash_ = false;
    hashed_ = true;
  }
  const std::uint64_t picture = smallPartsHash(display(), hashedPicture_);
  // Two empty polls with the same picture, and no key line step or press between them, mean that
  // the game is going round in a circle. Only a flag is set; atCheckpoint cuts the command short,
  // unless it is done by then.
  if (polledEmpty_ && !stepSincePoll_ && picture == pollPicture_) {
    repeating_ = true;
    lookNext_ = true;
  }
  polledEmpty_ = true;
  stepSincePoll_ = false;
  pollPicture_ = picture;
  return repeating_;
}

bool ScriptRunner::keyLineHidden() {
  // Noted before the mode is looked at, since a step counts as progress for the next poll under
  // any command.
  stepSincePoll_ = true;
  if (state_ != State::kRunning || mode_ != Mode::kSteps) return false;
  // Further steps may come before the checkpoint does; the test keeps the count from going below
  // zero.
  if (stepsLeft_ > 0 && --stepsLeft_ == 0) lookNext_ = true;
  return lookNext_;
}

bool ScriptRunner::pictureChanged() {
  // Set under every command, or pollFoundNothing would later reuse the hash of an older picture.
  pictureChangedSinceHash_ = true;
  if (state_ != State::kRunning || mode_ != Mode::kWait) return false;
  return lookNext_ = true;
}

void ScriptRunner::awaitingKey() {
  if (state_ != State::kRunning || mode_ == Mode::kNone) return;
  // The name entry's wait ends an "idle", and a "wait" for a text that stands: no checkpoint
  // comes while it waits.
  if (mode_ == Mode::kIdle || (mode_ == Mode::kWait && screenShows(display(), current_.text))) {
    return advance(true);
  }
  cutShort("the game waits for a key in the name entry and none is coming");
}

void ScriptRunner::programEnded() {
  // Set before advance, because start consults it: commands that only show something still work
  // after the program's end, while a further "run" is cut short.
  programEnded_ = true;
  if (state_ != State::kRunning) return;
  if (mode_ != Mode::kEnd && mode_ != Mode::kNone) return cutShort("the program ended");
  advance(false);
}

std::uint64_t ScriptRunner::stopAt() const {
  if (state_ != State::kRunning || mode_ == Mode::kNone) return kNoStop;
  // Zero is never above the number of checkpoints passed, so it asks for the very next one.
  if (lookNext_) return 0;
  // A run of 20 begun at checkpoint 500 stops at 520, or at the limit if that is nearer.
  if (mode_ == Mode::kRun) return std::min(runTarget_, capAt_);
  return capAt_;
}

}  // namespace vurek
