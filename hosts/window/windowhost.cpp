/*
 * Runs the game on its own thread and links it with the main thread's event loop. What the game
 * reports goes out as bare SDL events that carry only a type, so the loop reads the details from
 * shared state such as pictureDirty, set before the push. In the other direction wakeUp ends the
 * game thread's sleep through kicked_ and wake_. The status is stored before finished_, so a loop
 * that sees the end reads the final status.
 */
#include "hosts/window/windowhost.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/screen.h"
#include "hosts/realtime/localtime.h"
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

// fastGames is one less than replayGame and never negative: 3 gives 2, while 1 and 0 both give 0.
WindowHost::WindowHost(const Options& options, Speaker* speaker, Trace& trace,
                       std::vector<ScriptCommand> script, ScriptRecorder* recorder, CutRun* offer,
                       FollowedRun* watched)
    : speaker_(speaker),
      trace_(trace),
      core_(*this, RealtimeCore::Setup{.speedPercent = options.speedPercent,
                                       .sound = speaker != nullptr,
                                       .script = std::move(script),
                                       .scriptName = options.replayFile,
                                       .recorder = recorder,
                                       .offer = offer,
                                       .watched = watched,
                                       .fastGames = std::max(0, options.replayGame - 1)}) {}

void WindowHost::run(void (*program)()) {
  pthread_setname_np(pthread_self(), "vurek-game");
  startedAt_ = steadyNowNanos();
  status_ = runProgram(core_, program);
  core_.programEnded();
  // A run that was to go on and did not replay: the game starts anew, as ever.
  if (core_.resumeFailed() && !core_.endedByRequest()) {
    core_.startAnew();
    status_ = runProgram(core_, program);
    core_.programEnded();
  }
  if (trace_.on()) trace_.add("game_thread_cpu_ns " + std::to_string(threadCpuNanos()));
  // Set before the event, or the loop could wake, find the game unfinished and wait again with
  // nothing left to wake it.
  finished_ = true;
  pushEvent(endedEvent);
}

std::int64_t WindowHost::now() {
  return steadyNowNanos();
}

void WindowHost::sleep(std::int64_t deadline) {
  std::unique_lock lock(mutex_);
  if (deadline == kNoDeadline) {
    wake_.wait(lock, [this] { return kicked_; });
  } else {
    const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
    wake_.wait_until(lock, until, [this] { return kicked_; });
  }
  // One wake-up ends one sleep. A wake-up that came before the sleep leaves kicked_ set, so that
  // sleep returns at once instead of missing it.
  kicked_ = false;
}

void WindowHost::wakeUp() {
  {
    std::lock_guard lock(mutex_);
    kicked_ = true;
  }
  wake_.notify_one();
}

std::uint32_t WindowHost::localTimerTicks() {
  return timerTicksOfLocalTime();
}

void WindowHost::pictureChanged() {
  // The loop sets mainAsleep before it looks at pictureDirty, so the exchange must come before the
  // load. Further changes push nothing until the loop clears the flag to present.
  if (!pictureDirty.exchange(true) && mainAsleep.load()) pushEvent(pictureEvent);
}

void WindowHost::playTone(std::int64_t start, std::int64_t length, double hertz) {
  // When add returns false, the event has the loop open a closed device.
  if (speaker_ && !speaker_->add(start, length, hertz)) pushEvent(soundEvent);
}

void WindowHost::cutTones() {
  if (speaker_) speaker_->clear();
}

void WindowHost::pauseShown(bool paused) {
  pauseShowing_ = paused;
  pushEvent(pauseEvent);
  if (trace_.on())
    trace_.add(std::string(paused ? "paused " : "resumed ") +
               std::to_string(steadyNowNanos() - startedAt_));
}

void WindowHost::waitingChanged(KeyWait) {
  pushEvent(waitingEvent);  // the main thread looks at the class band
}

void WindowHost::stepStarted() {
  if (trace_.on()) {
    trace_.add("step " + std::to_string(steadyNowNanos() - startedAt_) + " " +
               std::to_string(virtualNanos()));
  }
}

void WindowHost::pressTaken(std::int64_t arrivedNanos) {
  // The arrival time must come from the same steady clock, or the difference means nothing.
  if (trace_.on()) trace_.add("key " + std::to_string(steadyNowNanos() - arrivedNanos));
}

void WindowHost::programEnding(int status) {
  if (trace_.on()) {
    trace_.add("status " + std::to_string(status));
    // The picture as it stood when the ending began, row by row, for comparing runs.
    for (int row = 1; row <= kScreenRows; ++row) {
      trace_.add("screen|" + cp866ToUtf8(rowText(displayBeforeEnding(), row)));
    }
  }
}

}  // namespace vurek
