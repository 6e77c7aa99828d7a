#pragma once
// What a real-time front end settles about runs before it takes the screen: the run it is to
// watch (vurek --watch), in a folder of the watcher's own, or the game cut short it is to offer.
#include <string>

#include "hosts/realtime/resume.h"
#include "hosts/realtime/watch.h"

namespace vurek {

struct RunsAtStart {
  FollowedRun watched;        // open while a run is watched
  PrivateFolder watchFolder;  // the watcher's own folder, entered while a run is watched
  CutRun cut;                 // found when a game cut short is to be offered
};

// `watch` and `watchFile` as --watch gave them; `replayed` and `recorded` whether --replay and
// --record were given. A cut is looked for unless a script is replayed or a run watched. False,
// with the reason on standard error, when the run to watch cannot be had.
bool settleRunsAtStart(bool watch, const std::string& watchFile, bool replayed, bool recorded,
                       RunsAtStart& runs);

}  // namespace vurek
