#include "hosts/window/windowhost.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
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

WindowHost::WindowHost(const Options& options, Speaker* speaker, Trace& trace,
                       std::vector<ScriptCommand> script, ScriptRecorder* recorder)
    : options_(options),
      speaker_(speaker),
      trace_(trace),
      script_(std::move(script)),
      runner_(script_, *this),
      recorder_(recorder),
      pacer_(*this, options.speedPercent) {}

// Main thread.

void WindowHost::wakeLocked() {
  requestHostCall();
  woken_ = true;
}

void WindowHost::press(const KeyPress& press) {
  {
    std::lock_guard lock(mutex_);
    arrived_.push_back({press, steadyNowNanos()});
    wakeLocked();
  }
  wake_.notify_one();
}

void WindowHost::requestClose() {
  {
    std::lock_guard lock(mutex_);
    closeRequested_ = true;
    wakeLocked();
  }
  wake_.notify_one();
}

// Game thread.

std::int64_t WindowHost::now() {
  return steadyNowNanos();
}

void WindowHost::sleepUntil(std::int64_t deadline) {
  const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, until, [this] { return woken_; });
  woken_ = false;
}

void WindowHost::run(void (*program)()) {
  pthread_setname_np(pthread_self(), "vurek-game");
  status_ = runProgram(*this, program);
  if (trace_.on()) trace_.add("game_thread_cpu_ns " + std::to_string(threadCpuNanos()));
  finished_ = true;
  pushEvent(endedEvent);
}

void WindowHost::programStarting() {
  ticks_ = timerTicksOfLocalTime();
  for (const ScriptCommand& command : script_.commands()) {
    if (command.kind == ScriptCommand::kTicks) ticks_ = static_cast<std::uint32_t>(command.number);
  }
  if (recorder_) recorder_->begin(ticks_);
  startedAt_ = steadyNowNanos();
  pacer_.resync(virtualNanos());
  replaying_ = !script_.commands().empty();
  if (replaying_) {
    runner_.begin();
    afterRunner();
  }
  paceStop_ = checkpointsPassed() +
              std::max<std::uint64_t>(
                  1, Pacer::kMostAheadNanos * options_.speedPercent / 100 / kNanosPerCheckpoint);
  applyStop();
}

void WindowHost::atCheckpoint() {
  stopNext_ = false;  // this is the stop
  const bool startsStep = stepStarting_;
  // A play step starts exactly on time; elsewhere the machine may be ahead by the bound.
  pace(startsStep ? PaceAt::kStep : PaceAt::kCount);
  if (closing()) endAfterClose();
  takeArrivedPresses(false);
  if (replaying_) {
    runner_.atCheckpoint();
    afterRunner();
  }
  if (startsStep && !stopNext_) {
    stepStarting_ = false;
    if (trace_.on()) {
      trace_.add("step " + std::to_string(steadyNowNanos() - startedAt_) + " " +
                 std::to_string(virtualNanos()));
    }
  }
  applyStop();
}

void WindowHost::awaitKey() {
  if (replaying_) {
    // The script's "idle" ends here, and so does a "wait" for a text that stands: no
    // checkpoint comes. The game asks again when the keys gave nothing.
    runner_.awaitingKey();
    afterRunner();
    if (replaying_ || keysWaiting() > 0) return;
  }
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return closeRequested_ || (!replaying_ && !arrived_.empty()); });
    woken_ = false;
  }
  if (closing()) endAfterClose();
  takeArrivedPresses(true);
  // The machine stood still while it waited: the pace goes on from now.
  pacer_.resync(virtualNanos());
}

void WindowHost::afterRunner() {
  switch (runner_.state()) {
    case ScriptRunner::State::kRunning:
      return;
    case ScriptRunner::State::kDone:
      break;
    case ScriptRunner::State::kFailed:
      std::fprintf(stderr, "vurek: %s line %d: %s; the keyboard is yours from here\n",
                   options_.replayFile.c_str(), runner_.failedLine(), runner_.failure().c_str());
      break;
  }
  // The script is over: the keyboard is the player's again.
  replaying_ = false;
}

void WindowHost::pollFoundNothing() {
  if (replaying_ && runner_.pollFoundNothing()) stopNext();
}

void WindowHost::keyLineHidden() {
  // A play step starts at its checkpoint right after this, on time.
  stepStarting_ = true;
  if (replaying_) runner_.keyLineHidden();
  stopNext();
}

void WindowHost::pictureChanged() {
  pace(PaceAt::kGlyph);
  if (!pictureDirty.exchange(true) && mainAsleep.load()) pushEvent(pictureEvent);
  if (replaying_ && runner_.pictureChanged()) stopNext();
  applyStop();
}

void WindowHost::toneQueued(const Tone& tone) {
  if (!speaker_) return;
  pacer_.toneQueued(tone.startNanos, tone.endNanos);
  const bool playing = speaker_->add(pacer_.realFor(tone.startNanos),
                                     pacer_.realLength(tone.endNanos - tone.startNanos),
                                     static_cast<double>(kTimerHz) / tone.divisor);
  if (!playing) pushEvent(soundEvent);
}

void WindowHost::catchUp() {
  pacer_.catchUp(virtualNanos());
}

void WindowHost::programEnding(int status) {
  if (recorder_ && endedByClose_) {
    recorder_->stoppedAt(closedAt_);
  } else if (recorder_) {
    recorder_->programEnded();
  }
  if (trace_.on()) {
    trace_.add("status " + std::to_string(status));
    // The picture as it stood when the ending began, row by row, for comparing runs.
    for (int row = 1; row <= kScreenRows; ++row) {
      trace_.add("screen|" + cp866ToUtf8(rowText(displayBeforeEnding(), row)));
    }
  }
}

bool WindowHost::closing() {
  std::lock_guard lock(mutex_);
  return closeRequested_;
}

void WindowHost::endAfterClose() {
  endedByClose_ = true;
  closedAt_ = checkpointsPassed();
  endProgram(0);
}

void WindowHost::pace(PaceAt at) {
  const Pacer::Paced paced = pacer_.paceAt(at, virtualNanos());
  paceStop_ = checkpointsPassed() +
              std::max<std::uint64_t>(
                  1, static_cast<std::uint64_t>(paced.mayRunNanos) / kNanosPerCheckpoint);
  // A key woke the machine: it is taken at the next checkpoint, a handler runs there, and the
  // pace goes on at the one after.
  if (paced.woken) stopNext();
}

void WindowHost::stopNext() {
  stopNext_ = true;
  stopAtCheckpoint(0);
}

void WindowHost::applyStop() {
  if (stopNext_) return stopAtCheckpoint(0);
  std::uint64_t at = paceStop_;
  if (replaying_) at = std::min(at, runner_.stopAt());
  stopAtCheckpoint(at);
}

void WindowHost::takeArrivedPresses(bool waiting) {
  std::deque<ArrivedPress> presses;
  {
    std::lock_guard lock(mutex_);
    if (replaying_) {
      arrived_.clear();  // the script has the keyboard until it is done
      return;
    }
    presses.swap(arrived_);
  }
  const std::int64_t now = steadyNowNanos();
  for (const ArrivedPress& arrived : presses) {
    deliver(arrived.press, waiting);
    if (trace_.on()) trace_.add("key " + std::to_string(now - arrived.arrivedNanos));
  }
}

void WindowHost::deliver(const KeyPress& press, bool waiting) {
  if (recorder_ && waiting) {
    recorder_->pressWhileWaiting(checkpointsPassed(), press);
  } else if (recorder_) {
    recorder_->pressAtCheckpoint(checkpointsPassed(), press);
  }
  keyboardPress(press.scanCode, press.character, press.ctrlOnly);
}

}  // namespace vurek
