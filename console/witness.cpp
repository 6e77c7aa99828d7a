/*
 * Puts a recording or replaying layer between the game and its record-file steps. Each call in
 * `witnessed` hands its real operation to `take`, which runs it directly, runs it and tells the
 * witness its outcome, or skips it and uses an outcome the witness supplies. A step that stops the
 * program midway is reported through `fileStepStopped` instead, using the note `take` left in
 * `pending`. The handle of the open replacement and the stored flag carry over between calls, so
 * that `reportGameResult` can say whether the save took effect. `machineState` separately
 * condenses screen, clock, keys and game values for comparing runs.
 */
#include "console/witness.h"

#include <bit>
#include <cstring>

#include "console/clock.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace vurek {

namespace {

constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;

RunWitness* witness = nullptr;
GameValues gameValues = nullptr;

// The step under way on the files, for an error stop that comes from it.
struct Pending {
  bool active = false;
  FileCall call = FileCall::kOpen;
};
Pending pending;

// A served replay's handles, far from any the files give.
constexpr int kFirstServedHandle = 1 << 20;
int nextServedHandle = kFirstServedHandle;
// The replacement open (-1: none), and whether a save put its record in place since the last
// game's end.
int replacement = -1;
bool recordStored = false;

// Carries out a step: served by the witness, or on the files with its outcome told.
template <typename Real>
FileOutcome take(FileCall call, int location, std::size_t size, Real real) {
  // Without a witness the outcome is only a scratch object for `real` to fill, and `pending` stays
  // inactive.
  if (!witness) {
    FileOutcome outcome;
    real(outcome);
    return outcome;
  }
  if (witness->serves()) {
    FileOutcome outcome = witness->serve(call, location, size);
    witness->taken(outcome);
    // The witness has to hear of the error before this call, which ends the program.
    if (outcome.error != 0) stopWithError(outcome.error, location);
    return outcome;
  }
  // Set before `real` runs, because an error stop inside it never comes back here; clearing it
  // afterwards keeps a later, unrelated error from being blamed on this step.
  pending = {true, call};
  FileOutcome outcome;
  outcome.call = call;
  outcome.location = location;
  real(outcome);
  pending.active = false;
  witness->taken(outcome);
  return outcome;
}

}  // namespace

void setRunWitness(RunWitness* runWitness_) {
  witness = runWitness_;
  pending = {};
  nextServedHandle = kFirstServedHandle;
  replacement = -1;
  recordStored = false;
}

RunWitness* runWitness() {
  return witness;
}

void reportGameValues(GameValues values) {
  gameValues = values;
}

void reportGameResult(float playerClass, float score, const std::string& name,
                      bool recordAnnounced) {
  // Taken and cleared even when there is no witness, so one game's save cannot count for the next.
  const bool stored = recordStored;
  recordStored = false;
  if (!witness) return;
  witness->gameEnded({static_cast<int>(playerClass), score, name, recordAnnounced}, stored);
}

void reportRecordFoundStored() {
  recordStored = true;
}

void fileStepStopped(int code, int location) {
  if (!pending.active) return;
  pending.active = false;
  if (!witness) return;
  FileOutcome outcome;
  outcome.call = pending.call;
  outcome.location = location;
  outcome.error = code;
  witness->taken(outcome);
}

std::uint64_t stateHash(const void* bytes, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  std::uint64_t hash = kFnvStart;
  static_assert(std::endian::native == std::endian::little, "words are read as they lie");
  std::size_t n = 0;
  // For 20 bytes this loop mixes two words, the block below mixes the last 4 bytes padded with
  // zeros, and the return mixes in 20. The length keeps inputs that differ only in trailing zero
  // bytes apart.
  for (; n + 8 <= size; n += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at + n, 8);
    hash = (hash ^ word) * kFnvPrime;
  }
  if (n < size) {
    std::uint64_t word = 0;
    std::memcpy(&word, at + n, size - n);
    hash = (hash ^ word) * kFnvPrime;
  }
  return (hash ^ size) * kFnvPrime;
}

MachineState machineState() {
  const Display& shown = display();
  unsigned char screen[kScreenRows * kScreenColumns * 3 + 6];
  std::size_t at = 0;
  for (const auto& row : shown.cells) {
    for (const Cell& cell : row) {
      screen[at++] = cell.byte;
      screen[at++] = cell.foreground;
      screen[at++] = static_cast<unsigned char>((cell.written ? 1 : 0) | (cell.inverted ? 2 : 0));
    }
  }
  for (int value : {shown.graphics ? 1 : 0, shown.textWidth, shown.foreground, shown.background,
                    shown.cursorRow, shown.cursorColumn}) {
    screen[at++] = static_cast<unsigned char>(value);
  }
  MachineState state;
  state.screen = stateHash(screen, at);
  state.clockNanos = virtualNanos();
  std::string keys = bufferedKeys();
  // Each key takes two bytes, so three waiting keys put a 3 in front of six bytes; an empty buffer
  // hashes as a single 0 byte.
  keys.insert(keys.begin(), static_cast<char>(keys.size() / 2));
  state.keys = stateHash(keys.data(), keys.size());
  std::string values;
  if (gameValues) gameValues(values);
  state.values = stateHash(values.data(), values.size());
  return state;
}

namespace witnessed {

int openFileForReading(const char* name, int location) {
  int handle = -1;
  take(FileCall::kOpen, location, 0,
       [&](FileOutcome&) { handle = vurek::openFileForReading(name, location); });
  // Served handles count up from 1048576 and never reach the real file calls, since `take` skips
  // `real` while serving.
  return witness && witness->serves() ? nextServedHandle++ : handle;
}

std::size_t readFile(int handle, unsigned char* buffer, std::size_t size, int location) {
  std::size_t got = 0;
  const FileOutcome outcome = take(FileCall::kRead, location, size, [&](FileOutcome& taken) {
    got = vurek::readFile(handle, buffer, size, location);
    taken.bytes.assign(reinterpret_cast<const char*>(buffer), got);
  });
  if (witness && witness->serves()) {
    // Clamped so that an outcome with more bytes than asked for cannot overrun the caller's
    // buffer.
    got = std::min(size, outcome.bytes.size());
    outcome.bytes.copy(reinterpret_cast<char*>(buffer), got);
  }
  return got;
}

int createReplacementFile(const char* name, std::size_t longest, int location) {
  int handle = -1;
  take(FileCall::kCreate, location, 0,
       [&](FileOutcome&) { handle = vurek::createReplacementFile(name, longest, location); });
  if (witness && witness->serves()) handle = nextServedHandle++;
  replacement = handle;
  return handle;
}

int openReplacedFile(int replacementHandle, int location) {
  int handle = -1;
  const FileOutcome outcome = take(FileCall::kReopen, location, 0, [&](FileOutcome& taken) {
    handle = vurek::openReplacedFile(replacementHandle, location);
    taken.none = handle < 0;
  });
  // A served "no file" gives -1, as on the files, and uses up no handle number.
  if (witness && witness->serves()) handle = outcome.none ? -1 : nextServedHandle++;
  return handle;
}

void discardReplacement(int replacementHandle, int location) {
  take(FileCall::kDiscard, location, 0,
       [&](FileOutcome&) { vurek::discardReplacement(replacementHandle, location); });
  if (replacementHandle == replacement) replacement = -1;
}

void writeFile(int handle, const void* data, std::size_t size, int location) {
  take(FileCall::kWrite, location, 0,
       [&](FileOutcome&) { vurek::writeFile(handle, data, size, location); });
}

void closeFile(int handle, int location) {
  take(FileCall::kClose, location, 0, [&](FileOutcome&) { vurek::closeFile(handle, location); });
  // Closing the replacement, not writing it, marks the record as stored; a discarded one was
  // forgotten earlier and no longer matches.
  if (handle == replacement) {
    replacement = -1;
    recordStored = true;
  }
}

}  // namespace witnessed

}  // namespace vurek
