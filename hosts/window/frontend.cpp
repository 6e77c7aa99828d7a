/*
 * Connects the real-time core to SDL: the core calls the overrides here, which read the steady
 * clock, sleep, queue tones, write trace lines and push SDL events for the main thread. Flags
 * shared with the main thread are set before the event that announces them, so its handler finds
 * them current. The game thread stays in run() until the program ends.
 */
#include "hosts/window/frontend.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/screen.h"
#include "hosts/realtime/common.h"
#include "hosts/realtime/localtime.h"
#include "hosts/settings/settings.h"
#include "hosts/window/speaker.h"
#include "hosts/window/trace.h"

namespace vurek {

namespace {

void pushEvent(std::uint32_t type) {
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

}  // namespace

// The core receives *this before mutex_, wake_ and the flags declared after it exist, so its
// constructor must not call back. A replayGame of 3 gives 2 fast games; 0 and 1 both give none.
WindowFrontEnd::WindowFrontEnd(const Options& options, Speaker* speaker, Trace& trace,
                               std::vector<ScriptCommand> script, ScriptRecorder* recorder,
                               CutRun* offer, FollowedRun* watched)
    : speaker_(speaker),
      trace_(trace),
      core_(*this, RealtimeCore::Setup{.speedPercent = options.speedPercent,
                                       .sound = speaker != nullptr,
                                       .script = std::move(script),
                                       .scriptName = options.replayFile,
                                       .recorder = recorder,
                                       .offer = offer,
                                       .watched = watched,
                                       .keys = chosenKeysOf(options),
                                       .fastGames = std::max(0, options.replayGame - 1)}) {}

void WindowFrontEnd::run(void (*program)()) {
  pthread_setname_np(pthread_self(), "vurek-game");
  startedAt_ = steadyNowNanos();
  status_ = core_.run(program);
  // A run that was to go on and did not replay: the game starts anew, as ever.
  if (core_.resumeFailed() && !core_.endedByRequest()) {
    // Skipped when the end was requested, so a closing window does not bring up a new game. The
    // second run's status replaces the first's.
    core_.startAnew();
    status_ = core_.run(program);
  }
  if (trace_.on()) trace_.add("game_thread_cpu_ns " + std::to_string(threadCpuNanos()));
  // Set after status_, so whoever sees finished() also reads the final status.
  finished_ = true;
  pushEvent(endedEvent);
}

std::int64_t WindowFrontEnd::now() {
  return steadyNowNanos();
}

// The deadline counts nanoseconds on the same steady clock as now(). A wakeUp() that came before
// the sleep leaves kicked_ set and ends it at once; several such calls merge into one.
void WindowFrontEnd::sleep(std::int64_t deadline) {
  std::unique_lock lock(mutex_);
  if (deadline == kNoDeadline) {
    wake_.wait(lock, [this] { return kicked_; });
  } else {
    const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
    wake_.wait_until(lock, until, [this] { return kicked_; });
  }
  kicked_ = false;
}

void WindowFrontEnd::wakeUp() {
  {
    // Without the lock, the flag could change between the sleeper's check and its wait, and the
    // wake-up would be lost.
    std::lock_guard lock(mutex_);
    kicked_ = true;
  }
  wake_.notify_one();
}

std::uint32_t WindowFrontEnd::localTimerTicks() {
  return timerTicksOfLocalTime();
}

void WindowFrontEnd::pictureChanged() {
  // Only the change that turns the flag from false to true can push an event, so a burst of
  // changes does not flood the queue.
  if (!pictureDirty.exchange(true) && mainAsleep.load()) pushEvent(pictureEvent);
}

void WindowFrontEnd::playTone(std::int64_t start, std::int64_t length, double hertz) {
  if (speaker_ && !speaker_->add(start, length, hertz)) pushEvent(soundEvent);
}

void WindowFrontEnd::cutTones() {
  if (speaker_) speaker_->clear();
}

void WindowFrontEnd::pauseShown(bool paused) {
  pauseShowing_ = paused;
  pushEvent(pauseEvent);
  if (trace_.on())
    trace_.add(std::string(paused ? "paused " : "resumed ") +
               std::to_string(steadyNowNanos() - startedAt_));
}

void WindowFrontEnd::waitingChanged(KeyWait) {
  pushEvent(waitingEvent);  // the main thread looks at the class band
}

void WindowFrontEnd::stepStarted() {
  if (trace_.on()) {
    // Real time since run() began, then the core's virtual time, both in nanoseconds.
    trace_.add("step " + std::to_string(steadyNowNanos() - startedAt_) + " " +
               std::to_string(virtualNanos()));
  }
}

void WindowFrontEnd::pressTaken(std::int64_t arrivedNanos) {
  if (trace_.on()) trace_.add("key " + std::to_string(steadyNowNanos() - arrivedNanos));
}

void WindowFrontEnd::programEnding(int status) {
  if (trace_.on()) {
    trace_.add("status " + std::to_string(status));
    // The picture as it stood when the ending began, row by row, for comparing runs.
    for (int row = 1; row <= kScreenRows; ++row) {
      trace_.add("screen|" + cp866ToUtf8(rowText(displayBeforeEnding(), row)));
    }
  }
}

}  // namespace vurek
