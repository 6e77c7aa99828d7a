#include "console/ending.h"

#include <cstdio>

#include "console/clock.h"
#include "console/errors.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"

namespace vurek {

namespace {
bool ending = false;
bool ended = false;
int status = 0;
}  // namespace

void endProgram(int exitStatusValue) {
  if (!ending) {
    ending = true;
    status = exitStatusValue;
    waitForTones();          // the speaker finishes, then it and the timer are given back
    closeAllFiles();         // every open file is closed; a replacement not yet made is dropped
    restoreStartDisplay();   // default palette, the start mode, which clears the screen
    cancelCheckpointStop();  // the keyboard and the other services go back to the system
    ended = true;
    // The report is gone with the picture: it goes to standard error as well.
    if (!lastErrorReport().empty()) std::fprintf(stderr, "%s\n", lastErrorReport().c_str());
    if (!lastErrorReport().empty()) printFailureNote();  // what failed, where the host explains
    host().programEnding(status);
  }
  // Out of the game's procedures, wherever they stand, back to the host with the exit status.
  throw ProgramEnd{status};
}

bool programEnded() {
  return ended;
}
int exitStatus() {
  return status;
}

namespace {

// A program's run on its host: however the run is left (its end, or a host's own exception
// passing through), the files are closed, an unfinished replacement is dropped with its temporary
// file, and the console stands on no host again, so nothing points at a host that is gone.
class ProgramRun {
 public:
  explicit ProgramRun(Host& runningHost) { setHost(&runningHost); }
  ~ProgramRun() {
    closeAllFiles();
    setHost(nullptr);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
};

}  // namespace

int runProgram(Host& runningHost, void (*program)()) {
  const ProgramRun run(runningHost);
  closeAllFiles();
  resetKeyboard();
  resetClock();
  resetScreen();
  resetSound();
  clearErrorReport();
  clearFailureNote();
  ending = false;
  ended = false;
  status = 0;
  try {
    runningHost.programStarting();
    program();
    endProgram(0);
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace vurek
