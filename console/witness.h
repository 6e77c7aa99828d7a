#pragma once
// What a run depends on besides its keys, for a host that records a run so that it replays the
// same anywhere, or replays such a recording: the outcome of every step the game takes on the
// record file, the result the game reports at the end of each game, and a fingerprint of the
// machine's visible state.
//
// The game takes its record file steps through the calls of namespace `witnessed`. With no
// witness set (the default) they are the calls of console/files.h and nothing else happens.
// With one, the witness learns every step's outcome (`taken`); and where it serves (a replay of
// a recording), the outcomes come from it instead and no file is touched: the folder's record
// file is neither read nor written, and no host's store of the files is refreshed.
//
// An outcome is the game's own: done, or the error code and the place the game stopped with
// (53 at 2010), never a system's error number, which differs between builds and systems.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vurek {

enum class FileCall : std::uint8_t {
  kOpen,     // openFileForReading
  kRead,     // readFile
  kClose,    // closeFile
  kCreate,   // createReplacementFile
  kWrite,    // writeFile
  kReopen,   // openReplacedFile
  kDiscard,  // discardReplacement
};

// The most bytes one read may give in a recording (the game reads 128 at a time).
constexpr std::size_t kMostBytesARead = 512;

struct FileOutcome {
  FileCall call = FileCall::kOpen;
  int location = 0;   // the game's place of the step (2010, ...)
  int error = 0;      // the error code the step stopped the program with; 0: done
  bool none = false;  // kReopen: there was no file to read again
  std::string bytes;  // kRead: the bytes read
  bool operator==(const FileOutcome&) const = default;
};

// What the game reports at the end of each game, on the results screen after the save.
struct GameResult {
  int playerClass = 0;
  float score = 0;
  std::string name;              // code page 866, as typed
  bool recordAnnounced = false;  // the score beat the record read: the save was tried
};

// The machine's visible state at one point, in four parts, so that a difference says which:
// the text screen with its colours, the virtual clock, the keyboard buffer, and the game's
// values as the game reports them. Each hash is stateHash() of the bytes machineState()
// describes; the clock is its nanoseconds.
struct MachineState {
  std::uint64_t screen = 0;
  std::int64_t clockNanos = 0;
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
  bool operator==(const MachineState&) const = default;
};

// The bytes of each part, in this order (numbers of several bytes little-endian):
//   screen: each of the 25 rows of 80 cells in turn, three bytes a cell (its byte, its
//           foreground colour, bit 0 written and bit 1 inverted), then one byte each: graphics
//           mode (0/1), text width, foreground, background, cursor row, cursor column;
//   keys:   the number of keys in the buffer, then each key's character and scan code, oldest
//           first;
//   values: the bytes the game's GameValues procedure writes.
MachineState machineState();
// The state's hash: FNV-1a 64 (offset basis CBF29CE484222325h, prime 100000001B3h) taken eight
// bytes at a time, over the bytes as 64-bit little-endian words (the last one filled up with zero
// bytes), then over the number of bytes as one more word; eight times fewer multiplications than
// byte by byte, so that the checks at every press cost the game next to nothing.
std::uint64_t stateHash(const void* bytes, std::size_t size);

class RunWitness {
 public:
  virtual ~RunWitness() = default;
  // Whether the outcomes come from the witness (a replay) instead of the files.
  virtual bool serves() const = 0;
  // A replay: the outcome of this step; a read gives at most `size` bytes. A witness that has
  // no such step does not return (the host leaves the program its own way).
  virtual FileOutcome serve(FileCall call, int location, std::size_t size) = 0;
  // A step ended so (served or carried out); an error outcome is told just before the stop.
  virtual void taken(const FileOutcome& outcome) = 0;
  // The game reported the end of a game; `recordStored` whether its save put the new record in
  // place (false when a better one was stored meanwhile, or none was announced).
  virtual void gameEnded(const GameResult& result, bool recordStored) = 0;
};

// The witness of the run (nullptr: none); set by the host, for the program's run.
void setRunWitness(RunWitness* witness);
RunWitness* runWitness();

// The game's side. The values the game has the state hashed by: a procedure that appends them
// to `out` (a console call that adds no checkpoint).
using GameValues = void (*)(std::string& out);
void reportGameValues(GameValues values);
// The end of a game, with what it ended in; adds no checkpoint.
void reportGameResult(float playerClass, float score, const std::string& name,
                      bool recordAnnounced);

// The save found this game's own line in the record file already (a save done again after the
// run was cut short inside it, once its line was in place): it counts as stored, though nothing
// is written again. Adds no checkpoint.
void reportRecordFoundStored();

// The error stop's note: the step under way, if any, ended in this error (console/errors.cpp).
void fileStepStopped(int code, int location);

// The record file's steps as the game takes them (console/files.h says what each does).
namespace witnessed {
int openFileForReading(const char* name, int location);
std::size_t readFile(int handle, unsigned char* buffer, std::size_t size, int location);
int createReplacementFile(const char* name, std::size_t longest, int location);
int openReplacedFile(int replacement, int location);
void discardReplacement(int replacement, int location);
void writeFile(int handle, const void* data, std::size_t size, int location);
void closeFile(int handle, int location);
}  // namespace witnessed

}  // namespace vurek
