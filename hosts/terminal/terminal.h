#pragma once
// The terminal front end: the game in the terminal it was started from (locally or over SSH),
// in 80 x 25 character cells, at the real pace of the emulated machine, on one thread.
#include "hosts/options/options.h"

namespace vurek {

// Whether the terminal is the front end to use when none was chosen: there is no display to
// open a window on, and standard input and output are terminals.
bool terminalIsTheDefault();

// Runs `program` (the game) in the terminal with the options of the command line; returns the
// exit status.
int runTerminalWith(const Options& options, void (*program)());

}  // namespace vurek
