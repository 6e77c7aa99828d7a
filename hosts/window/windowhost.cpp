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

WindowHost::WindowHost(const WindowOptions& options, Speaker* speaker, Trace& trace,
                       std::vector<ScriptCommand> script)
    : options_(options),
      speaker_(speaker),
      trace_(trace),
      script_(std::move(script)),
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
  for (const ScriptCommand& command : script_) {
    if (command.kind == ScriptCommand::kTicks) ticks_ = static_cast<std::uint32_t>(command.number);
  }
  if (!options_.recordFile.empty() && !recorder_.open(options_.recordFile, ticks_)) {
    std::fprintf(stderr, "vurek: cannot write the record of the run to %s\n",
                 options_.recordFile.c_str());
  }
  startedAt_ = steadyNowNanos();
  pacer_.resync(virtualNanos());
  replaying_ = !script_.empty();
  if (replaying_) advanceScript(false);
  paceStop_ = checkpointsPassed() +
              std::max<std::uint64_t>(
                  1, Pacer::kMostAheadNanos * options_.speedPercent / 100 / kNanosPerCheckpoint);
  applyStop();
}

void WindowHost::atCheckpoint() {
  stopNext_ = false;  // this is the stop
  const bool startsStep = stepStarting_;
  // A play step starts exactly on time; elsewhere the machine may be ahead by the bound.
  pace(startsStep ? 0 : Pacer::kMostAheadNanos);
  if (closing()) endAfterClose();
  takeArrivedPresses(false);
  if (replaying_ && scriptCommandDone()) advanceScript(false);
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
    if (mode_ == Mode::kIdle || (mode_ == Mode::kWait && screenShows(waitText_))) {
      return advanceScript(true);
    }
    std::fprintf(stderr,
                 "vurek: the replayed script runs on while the game waits for a key; the "
                 "keyboard is yours from here\n");
    replaying_ = false;
    mode_ = Mode::kDone;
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

void WindowHost::pollFoundNothing() {
  if (replaying_ && mode_ == Mode::kIdle) {
    idleReached_ = true;
    stopNext();
  }
}

void WindowHost::keyLineHidden() {
  // A play step starts at its checkpoint right after this, on time.
  stepStarting_ = true;
  if (replaying_ && mode_ == Mode::kSteps && stepsLeft_ > 0) --stepsLeft_;
  stopNext();
}

void WindowHost::pictureChanged() {
  pace(Pacer::kGlyphSlackNanos);
  if (!pictureDirty.exchange(true)) pushEvent(pictureEvent);
  if (replaying_ && mode_ == Mode::kWait) stopNext();
  applyStop();
}

void WindowHost::toneQueued(const Tone& tone) {
  if (!speaker_) return;
  const bool playing = speaker_->add(pacer_.realFor(tone.startNanos),
                                     pacer_.realLength(tone.endNanos - tone.startNanos),
                                     static_cast<double>(kTimerHz) / tone.divisor);
  if (!playing) pushEvent(soundEvent);
}

void WindowHost::catchUp() {
  pacer_.catchUp(virtualNanos());
}

void WindowHost::programEnding(int status) {
  if (endedByClose_) {
    recorder_.stoppedAt(closedAt_);
  } else {
    recorder_.programEnded();
  }
  recorder_.close();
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

void WindowHost::pace(std::int64_t slack) {
  const Pacer::Paced paced = pacer_.pace(virtualNanos(), slack);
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
  if (replaying_ && mode_ == Mode::kRun) at = std::min(at, runTarget_);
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
  if (waiting) {
    recorder_.pressWhileWaiting(checkpointsPassed(), press);
  } else {
    recorder_.pressAtCheckpoint(checkpointsPassed(), press);
  }
  keyboardPress(press.scanCode, press.character, press.ctrlOnly);
}

bool WindowHost::screenShows(const std::string& text) {
  return vurek::screenShows(display(), text);
}

bool WindowHost::scriptCommandDone() const {
  switch (mode_) {
    case Mode::kRun:
      return checkpointsPassed() >= runTarget_;
    case Mode::kSteps:
      return stepsLeft_ == 0;
    case Mode::kIdle:
      return idleReached_;
    case Mode::kWait:
      return screenShows(waitText_);
    case Mode::kEnd:
    case Mode::kDone:
      return false;
  }
  return false;
}

void WindowHost::advanceScript(bool waiting) {
  while (next_ < script_.size()) {
    const ScriptCommand& command = script_[next_++];
    switch (command.kind) {
      case ScriptCommand::kPress:
        for (const KeyPress& press : command.presses) deliver(press, waiting);
        break;
      case ScriptCommand::kRun:
        runTarget_ = checkpointsPassed() + command.number;
        mode_ = Mode::kRun;
        return;
      case ScriptCommand::kSteps:
        stepsLeft_ = command.number;
        mode_ = Mode::kSteps;
        return;
      case ScriptCommand::kIdle:
        idleReached_ = false;
        mode_ = Mode::kIdle;
        return;
      case ScriptCommand::kWait:
        waitText_ = command.text;
        mode_ = Mode::kWait;
        return;
      case ScriptCommand::kEnd:
        mode_ = Mode::kEnd;
        return;
      case ScriptCommand::kTicks:
      case ScriptCommand::kIgnored:
        break;
    }
  }
  // The script is done: the keyboard is the player's again.
  mode_ = Mode::kDone;
  replaying_ = false;
}

}  // namespace vurek
