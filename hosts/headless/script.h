#pragma once
// The headless host: runs the game on a script of commands, without a window or a sound device,
// deterministically and as fast as the machine allows.
#include <iosfwd>

namespace vurek {

// Runs the script read from `script`, printing what it asks for to `out` and its complaints to
// `errors`. Returns the driver's exit status: 0 when the script is done, 3 when a command was
// malformed or cut short.
// `program` is what runs on the console: the game, or a test's own.
int runScript(std::istream& script, std::ostream& out, std::ostream& errors, void (*program)());

}  // namespace vurek
