#pragma once
// The headless host: runs the game on a script of commands (hosts/script/command.h), without a
// window or a sound device, deterministically and as fast as the machine allows.
#include <iosfwd>
#include <string>

namespace vurek {

class ScriptRecorder;

// How a script is run.
struct RunSetup {
  std::string name = "the script";  // in messages
  // Records the run (open, or null); runScriptFile opens one on `recordFile` when it is given
  // (status 2 when it cannot, or when the recording could not be written whole).
  ScriptRecorder* recorder = nullptr;
  std::string recordFile;
  // --verify: the script must be a recording with a head; nothing of what it shows is shown,
  // and each game's end is a line of the output: its result and "verified", or where the replay
  // diverged. The status is then 0 when all held, 1 when one did not, 2 for a file that cannot
  // be read or is no recording.
  bool verifying = false;
};

// Runs the script read from `script`, printing what it asks for to `out` and its complaints to
// `errors`. Returns the driver's exit status: 0 when the script is done, 3 when a command was
// malformed or cut short, or the script could not be read or its output not be written.
// `program` is what runs on the console: the game, or a test's own.
// A recording with a head that diverges from what the game does stops with 3 and a line on
// `errors` naming the checkpoint, the game and what differed.
int runScript(std::istream& script, std::ostream& out, std::ostream& errors, void (*program)(),
              const RunSetup& setup = {});

// Runs the script in the file `name` ("-": `standardInput`); 2 when it cannot be opened or is a
// folder.
int runScriptFile(const std::string& name, std::istream& standardInput, std::ostream& out,
                  std::ostream& errors, void (*program)(), const RunSetup& setup = {});
// The file name may also be a link (#game=...) or a file that holds one: the link is unpacked.

// --link: writes to `out` the link of the recording in the file `name` (or of a link given), 0;
// 2 with a line on `errors` when it cannot be read, is no recording with a head or is too long.
int printLink(const std::string& name, std::ostream& out, std::ostream& errors);

}  // namespace vurek
