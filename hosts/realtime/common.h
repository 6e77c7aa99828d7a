#pragma once
// What every real-time front end (the window, the terminal, the page) does the same way: its
// real time, the script it replays, and the exit status of a run a signal ended.
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/script/command.h"

namespace vurek {

// Nanoseconds on the steady clock, the clock of every real time a front end hands the core.
std::int64_t steadyNowNanos();

// Reads the script that --replay names (`file`; none when empty) into `script`. False, with the
// reason on standard error, when it cannot be opened or read, or when `game` (--game N, 0 for
// none) is past the recording's last game.
bool loadReplay(const std::string& file, std::vector<ScriptCommand>& script, int game = 0);

// The exit status of a run that ended with `status`: 128 and the number of the signal that ended
// it from outside (`endSignal`, 0 for none), as a shell reports a process a signal ended.
int exitStatusOf(int status, int endSignal);

// Whether SIGHUP is ignored, as nohup starts a program (read before the front end handles the
// signal itself). It then stays ignored: neither a hang-up's signal nor one sent from outside
// ends the game (in the terminal, the terminal itself gone still does, as a cut).
bool hangUpIgnored();

}  // namespace vurek
