#pragma once
// The window front end: the game on its own thread at the real pace of the emulated machine,
// its picture in an SDL window, the keyboard and the speaker.
#include "hosts/options/options.h"

namespace vurek {

// Runs `program` (the game) in a window with the options of the command line; returns the exit
// status.
int runWindowWith(const Options& options, void (*program)());

}  // namespace vurek
