/*
 * Decides which run a front end starts with: a watched one, or, unless a script is replayed, a
 * game cut short.
 */
#include "hosts/realtime/start.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "hosts/realtime/keeper.h"

namespace vurek {

bool settleRunsAtStart(bool watch, const std::string& watchFile, bool replayed, bool recorded,
                       RunsAtStart& runs) {
  if (watch) {
    std::string error;
    // The run is opened first: enter changes the current folder, and a relative watchFile would no
    // longer lead to it.
    if (!openWatchedRun(watchFile, replayed || recorded, runs.watched, error) ||
        !runs.watchFolder.enter("vurek.ini", error)) {
      std::fprintf(stderr, "vurek: %s\n", error.c_str());
      return false;
    }
    return true;
  }
  if (!replayed) {
    std::string notes;
    runs.cut = findCutRun(keptRunsFolder(), static_cast<std::int64_t>(std::time(nullptr)), notes);
    std::fputs(notes.c_str(), stderr);
  }
  return true;
}

}  // namespace vurek
