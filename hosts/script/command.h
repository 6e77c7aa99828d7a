#pragma once
// The script language's lines: one command a line, read from a stream with their line numbers.
//
//   ticks N       timer ticks since midnight for the seed (before any command that runs the game)
//   key NAME ...  press and release each named key in turn (see keynames.h)
//   type TEXT     press the keys that type TEXT (UTF-8 of code page 866 characters)
//   run N         run to the N-th next checkpoint
//   steps N       run to the first checkpoint after the N-th next play step has begun
//   idle          run until a key poll finds the buffer empty, or the name entry waits for a key
//   wait TEXT     run until TEXT stands somewhere on the screen
//   end           run until the program ends
//   echo TEXT, screen, colours, state, clock, png FILE   show something (the host decides how)
//   head, file, check, press, result, progress, over   the lines of a recording
//                 (hosts/script/recording.h)
//
// Words are separated by spaces or tabs; "#" starts a comment line; a CR before the line end is
// dropped. TEXT is the rest of the line after the command's name and one separator.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/script/keynames.h"
#include "hosts/script/recording.h"

namespace vurek {

// The most checkpoints one command may run; a "run" beyond it is refused, and any command that
// gets there is cut short.
constexpr std::uint64_t kMostCheckpointsPerCommand = 2'000'000'000;
// The longest line a script may have, in bytes (without its line end).
constexpr std::size_t kLongestScriptLine = 4096;

struct ScriptCommand {
  enum Kind {
    kTicks,
    kPress,  // "key" and "type"
    kRun,
    kSteps,
    kIdle,
    kWait,
    kEnd,
    kEcho,
    kScreen,
    kColours,
    kState,
    kClock,
    kPng,
    kHead,       // a recording's head: `head`
    kFile,       // a record file step's outcome: `file`
    kCheck,      // the machine's state at checkpoint `number`: `state`
    kResult,     // a game's result: `result`
    kProgress,   // how far the run had come (nothing to do on a replay)
    kOver,       // how the run ended (nothing to do on a replay)
    kMalformed,  // a line the script language does not allow: `text` says why
  };
  Kind kind = kMalformed;
  int line = 0;
  std::uint64_t number = 0;       // ticks, run, steps
  std::vector<KeyPress> presses;  // key, type
  std::string text;    // wait: code page 866; echo: as written; png: the file name; malformed: why
  std::string source;  // the line as written, from its first word on
  // The lines of a recording (hosts/script/recording.h).
  RecordingHead head;
  FileOutcome file;
  MachineState state;
  RecordedResult result;

  // Whether the line belongs to a recording with a head only.
  bool needsHead() const { return kind >= kFile && kind <= kOver; }

  // Whether the command runs the game (run, steps, idle, wait, end).
  bool runsGame() const { return kind >= kRun && kind <= kEnd; }
};

// Parses one line that is neither blank nor a comment; a malformed line gives kMalformed.
ScriptCommand parseScriptLine(std::string_view line);

// Where a script's commands come from, one at a time.
class ScriptSource {
 public:
  virtual ~ScriptSource() = default;
  // The next command; false at the end of the script.
  virtual bool next(ScriptCommand& command) = 0;
};

// Reads a script's commands from a stream as they are needed. Skips blank and comment lines; a
// malformed line, a line beyond kLongestScriptLine, a "ticks" after a command that runs the game,
// a "head" that is not the first command, a line of a recording in a script without a head, a
// "ticks" in one with a head (its seed is in the head), and a failure to read give a kMalformed
// command, after which the script ends.
class ScriptReader final : public ScriptSource {
 public:
  // Where the script's bytes come from: a stream read as it goes, or a text held whole.
  class Bytes {
   public:
    virtual ~Bytes() = default;
    // The next byte; false at the end, or when reading failed (failed() tells).
    virtual bool get(char& c) = 0;
    virtual bool failed() const = 0;
  };
  explicit ScriptReader(std::istream& in);
  // A script held whole, read with no stream (the page's, which carries no iostreams).
  explicit ScriptReader(std::string_view text);
  bool next(ScriptCommand& command) override;
  // Whether the script ended because it could not be read further (the kMalformed command
  // given last says why).
  bool readFailed() const { return readFailed_; }

 private:
  std::unique_ptr<Bytes> bytes_;
  int lineNumber_ = 0;
  bool gameRunning_ = false;
  bool first_ = true;
  bool headed_ = false;
  bool over_ = false;
  bool readFailed_ = false;
};

// Whether a script read whole is a recording with a head.
bool scriptHasHead(const std::vector<ScriptCommand>& commands);

// Reads a whole script; false with "line N: why" for its first malformed line.
bool readScript(std::istream& in, std::vector<ScriptCommand>& commands, std::string& error);
bool readScript(std::string_view text, std::vector<ScriptCommand>& commands, std::string& error);

// The commands of a script read before (readScript), handed out in turn.
class ScriptCommandList final : public ScriptSource {
 public:
  explicit ScriptCommandList(std::vector<ScriptCommand> commands)
      : commands_(std::move(commands)) {}
  bool next(ScriptCommand& command) override {
    if (next_ >= commands_.size()) return false;
    command = commands_[next_++];
    return true;
  }
  const std::vector<ScriptCommand>& commands() const { return commands_; }

 private:
  std::vector<ScriptCommand> commands_;
  std::size_t next_ = 0;
};

}  // namespace vurek
