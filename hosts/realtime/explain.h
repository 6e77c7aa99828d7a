#pragma once
// What a front end that plays in real time (the window, the terminal) tells the player in plain
// words: at the start, that the record file is missing from the folder the game plays in (so the
// first game will end with error 53), and at a fatal error, what failed (console/failure.h).

#include <string>

namespace vurek {

// Turns on the explanation of fatal errors and, when vurek.ini is missing from the current
// folder, says so in one line on standard error, naming the way to play with one: vurek-play when
// the launcher started the game (VUREK_STARTED_IN is set), tools/play.sh when the program runs
// from a build folder of the checkout (a CMakeCache.txt beside it). Call it before the terminal
// or the display is taken, so that the line stands before anything else. A replay of a
// recording with a head (`readsRecordFile` false) brings its record file steps with it: nothing
// is said of the folder's file then.
void startExplaining(bool readsRecordFile = true);

// The start line for a missing record file, or "" when vurek.ini is there: `launcher` says the
// game was started by vurek-play, `buildFolder` that it runs from a build folder of the checkout.
std::string missingRecordNotice(const std::string& folder, bool launcher, bool buildFolder);

}  // namespace vurek
