#pragma once
// The headless host: runs the game on a script of commands (hosts/script/command.h), without a
// window or a sound device, deterministically and as fast as the machine allows.
#include <iosfwd>
#include <string>

namespace vurek {

// Runs the script read from `script`, printing what it asks for to `out` and its complaints to
// `errors`. Returns the driver's exit status: 0 when the script is done, 3 when a command was
// malformed or cut short, or the script could not be read or its output not be written.
// `program` is what runs on the console: the game, or a test's own.
int runScript(std::istream& script, std::ostream& out, std::ostream& errors, void (*program)());

// Runs the script in the file `name` ("-": `standardInput`); 2 when it cannot be opened or is a
// folder.
int runScriptFile(const std::string& name, std::istream& standardInput, std::ostream& out,
                  std::ostream& errors, void (*program)());

}  // namespace vurek
