#include "hosts/realtime/core.h"

#include <algorithm>
#include <cstdio>

#include "console/clock.h"
#include "console/ending.h"
#include "console/keyboard.h"
#include "console/pckeys.h"
#include "console/sound.h"
#include "console/witness.h"
#include "hosts/keys/pckeypress.h"

namespace vurek {

namespace {

// A kept run's progress line at least this often in real time.
constexpr std::int64_t kNanosBetweenProgressLines = 200'000'000;
// The stops while the earlier games of --game N are played: none but these (and the replay's).
constexpr std::uint64_t kFastStretch = 4'000'000;

std::uint64_t checkpointsFor(std::int64_t nanos) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(nanos) / kNanosPerCheckpoint);
}

}  // namespace

RealtimeCore::RealtimeCore(RealtimeFrontEnd& frontEnd, Setup setup)
    : frontEnd_(frontEnd),
      setup_(std::move(setup)),
      script_(std::move(setup_.script)),
      runner_(script_, *this),
      pacer_(*this, setup_.speedPercent),
      keys_(setup_.keys) {}

// Any thread.

void RealtimeCore::announceLocked() {
  requestHostCall();
  woken_ = true;
}

bool RealtimeCore::applyLocked(const PauseEvent& event) {
  const PauseStep step = pauseStep(pause_, event);
  pause_ = step.state;
  if (step.effects.givePress) {
    const bool repeat = event.kind == PauseEvent::kRepeat;
    const int slot = isCtrlBreak(event.press) ? -1 : keys_.slotOf(event.press.scanCode);
    arrived_.push_back({event.press, frontEnd_.now(), repeat, slot});
    // The screen that waits for one key takes this one (a chosen key's repeat may be dropped).
    const auto waiting = static_cast<KeyWait>(waiting_.load());
    const bool mayBeDropped = repeat && slot >= 0;
    if (!mayBeDropped && (waiting == KeyWait::kAnyKey || waiting == KeyWait::kClass ||
                          (waiting == KeyWait::kName && event.press.scanCode == kScanEnter))) {
      waiting_ = static_cast<int>(KeyWait::kNothing);
    }
  }
  if (step.effects.announce) announceLocked();
  return step.effects.announce;
}

void RealtimeCore::apply(const PauseEvent& event) {
  bool announced = false;
  {
    std::lock_guard lock(mutex_);
    announced = applyLocked(event);
  }
  if (announced) frontEnd_.wakeUp();
}

void RealtimeCore::keyPressed(const KeyPress& press, bool repeat) {
  bool announced = false;
  {
    std::lock_guard lock(mutex_);
    if (setup_.repeatsUnmarked) {
      const std::int64_t now = frontEnd_.now();
      repeat = repeat || (press.scanCode == lastScanCode_ && now - lastPressNanos_ < kTypingNanos);
      lastScanCode_ = press.scanCode;
      lastPressNanos_ = now;
    }
    announced = applyLocked(
        {.kind = repeat ? PauseEvent::kRepeat : PauseEvent::kPress, .press = press, .reason = 0});
  }
  if (announced) frontEnd_.wakeUp();
}

RealtimeCore::KeyDown RealtimeCore::keyDown(int usage, const KeyModifiers& modifiers, bool repeat) {
  if (usage == usb::kPause && !modifiers.ctrl) {
    if (!repeat) pause();
    return {.taken = true};
  }
  const auto press = pcKeyPress(usage, modifiers);
  if (!press) return {};
  if (repeat && isShiftOrLockScanCode(press->scanCode)) return {.taken = true};
  keyPressed(*press, repeat);
  return {.taken = true, .scanCode = press->scanCode};
}

void RealtimeCore::chooseKeys(ChosenKeys keys) {
  std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
}

void RealtimeCore::requestEnd() {
  {
    std::lock_guard lock(mutex_);
    endRequested_ = true;
    announceLocked();
  }
  frontEnd_.wakeUp();
}

void RealtimeCore::pause() {
  apply({.kind = PauseEvent::kPause, .press = {}, .reason = 0});
}

void RealtimeCore::hold(unsigned reason, bool held) {
  apply({.kind = held ? PauseEvent::kHold : PauseEvent::kLetGo, .press = {}, .reason = reason});
}

bool RealtimeCore::paused() {
  std::lock_guard lock(mutex_);
  return pause_.paused;
}

void RealtimeCore::resume() {
  apply({.kind = PauseEvent::kResume, .press = {}, .reason = 0});
}

// Game thread.

void RealtimeCore::sleepUntil(std::int64_t deadline) {
  // The pacer gives a deadline ahead of the clock it has just read (and a front end's sleep
  // returns at once where it is not): the clock is read again only after a sleep.
  for (bool slept = false;; slept = true) {
    {
      std::lock_guard lock(mutex_);
      if (woken_) {
        woken_ = false;
        return;
      }
    }
    if (slept && frontEnd_.now() >= deadline) return;
    frontEnd_.sleep(deadline);
  }
}

bool RealtimeCore::storeWaiting(KeyWait waiting) {
  return waiting_.exchange(static_cast<int>(waiting)) != static_cast<int>(waiting);
}

void RealtimeCore::setWaiting(KeyWait waiting) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = storeWaiting(waiting);
  }
  if (changed) frontEnd_.waitingChanged(waiting);
}

void RealtimeCore::programStarting() {
  // A replay takes its seed from the script, 0 where it gives none, as the script driver does;
  // only a run that is played takes the local time.
  ticks_ = script_.commands().empty() ? frontEnd_.localTimerTicks() : 0;
  bool headed = false;
  for (const ScriptCommand& command : script_.commands()) {
    if (command.kind == ScriptCommand::kTicks) ticks_ = static_cast<std::uint32_t>(command.number);
    if (command.kind == ScriptCommand::kHead) ticks_ = command.head.seed, headed = true;
  }
  // A recording with a head brings the record file's steps with it; a recording is made with
  // them.
  world_.reset();
  if (headed || setup_.recorder) {
    world_.emplace(static_cast<RunWorld::Watcher&>(*this), setup_.recorder, headed);
    setRunWitness(&*world_);
  }
  if (setup_.recorder) {
    setup_.recorder->begin(headOfThisBuild(ticks_, setup_.speedPercent, setup_.frontEndName));
  }
  pacer_.resync(virtualNanos());
  replaying_ = !script_.commands().empty();
  if (replaying_) {
    runner_.begin();
    afterRunner();
  }
  // The first pace comes where the machine's allowance from an on-time start ends.
  paceStop_ =
      checkpointsPassed() + checkpointsFor(Pacer::kMostAheadNanos * setup_.speedPercent / 100);
  applyStop();
}

void RealtimeCore::atCheckpoint() {
  stopNext_ = false;  // this is the stop
  const bool startsStep = stepStarting_;
  // A play step starts exactly on time; elsewhere the machine may be ahead by the bound.
  pace(startsStep ? PaceAt::kStep : PaceAt::kCount);
  frontEnd_.atStop();
  haltWhilePaused();
  endIfRequested();
  takeArrivedPresses(false);
  if (replaying_) {
    runner_.atCheckpoint();
    afterRunner();
  }
  if (setup_.recorder) {
    setup_.recorder->atStop(checkpointsPassed());
    // A kept run shows how far it came, should it be cut short.
    const std::int64_t now = frontEnd_.now();
    if (now >= nextProgress_) {
      setup_.recorder->progress(checkpointsPassed());
      nextProgress_ = now + kNanosBetweenProgressLines;
    }
  }
  if (world_ && !replaying_ && world_->serves() && checkpointsPassed() > replayEndedAt_) {
    world_->replayOver();
    if (runner_.state() == ScriptRunner::State::kDone) frontEnd_.replayEnded();
  }
  if (startsStep && !stopNext_) {
    stepStarting_ = false;
    frontEnd_.stepStarted();
  }
  applyStop();
}

void RealtimeCore::awaitKey() {
  ++waits_;
  if (replaying_) {
    // The script's "idle" ends here, and so does a "wait" for a text that stands: no
    // checkpoint comes. The game asks again when the keys gave nothing.
    runner_.awaitingKey();
    afterRunner();
    if (replaying_ || keysWaiting() > 0) return;
  }
  replayTakenWhileWaiting();
  openAnnouncedWait();
  for (;;) {
    haltWhilePaused();
    endIfRequested();
    if (takeArrivedPresses(true)) break;
    {
      std::lock_guard lock(mutex_);
      const bool woken = woken_;
      woken_ = false;
      if (woken) continue;
    }
    frontEnd_.sleep(kNoDeadline);
  }
  // The machine stood still while it waited: the pace goes on from now.
  pacer_.resync(virtualNanos());
}

void RealtimeCore::haltWhilePaused() {
  std::unique_lock lock(mutex_);
  if (!pause_.paused) return;
  lock.unlock();
  const std::int64_t began = frontEnd_.now();
  frontEnd_.cutTones();
  frontEnd_.pauseShown(true);
  lock.lock();
  while (pause_.paused && !endRequested_) {
    woken_ = false;
    lock.unlock();
    frontEnd_.sleep(kNoDeadline);
    lock.lock();
  }
  woken_ = false;
  lock.unlock();
  frontEnd_.pauseShown(false);
  const std::int64_t length = frontEnd_.now() - began;
  // The tones not yet started when the pause began are handed again, that much later; the one
  // sounding was cut off.
  std::deque<Handed> moved;
  for (Handed tone : handed_) {
    if (tone.start < began) continue;
    tone.start += length;
    frontEnd_.playTone(tone.start, tone.length, tone.hertz);
    moved.push_back(tone);
  }
  handed_.swap(moved);
  // Nothing is caught up: the pace goes on from now.
  pacer_.resync(virtualNanos());
}

void RealtimeCore::endIfRequested() {
  {
    std::lock_guard lock(mutex_);
    if (!endRequested_) return;
  }
  endedByRequest_ = true;
  endedAt_ = checkpointsPassed();
  endProgram(0);
}

void RealtimeCore::pollFoundNothing() {
  if (replaying_) {
    if (runner_.pollFoundNothing()) stopNext();
    return;
  }
  // A key wait polls at every pass: one that a press closed opens again when the press gave
  // the game nothing (a lone Shift, a key lost to a full buffer).
  openAnnouncedWait();
  // A screen that does nothing but poll sleeps until a press: two polls in a row found nothing
  // with nothing drawn or sounded between them.
  const bool quiet = quietSincePoll_;
  quietSincePoll_ = true;
  if (quiet && onlyPolling()) haltUntilPress();
}

bool RealtimeCore::onlyPolling() {
  // The briefing's wait for a class and the results' wait for a key; the title, which waits
  // for any key too, draws between its polls.
  const KeyWait wait = announcedKeyWait();
  if (wait != KeyWait::kAnyKey && wait != KeyWait::kClass) return false;
  // A tone still sounding runs on the virtual clock: the machine runs until it has ended.
  const std::int64_t now = frontEnd_.now();
  for (const Handed& tone : handed_) {
    if (tone.start + tone.length > now) return false;
  }
  return true;
}

// A replay whose last line came before the game's last report (a result, a file step) is over
// once the game has made it and waits for the player: no stop may come before a key.
void RealtimeCore::replayTakenWhileWaiting() {
  if (!world_ || replaying_ || !world_->serves() || world_->awaiting()) return;
  world_->replayOver();
  if (runner_.state() == ScriptRunner::State::kDone) frontEnd_.replayEnded();
}

void RealtimeCore::haltUntilPress() {
  // As in the name entry's wait for a key: nothing runs, and the virtual clock stands. The
  // press is not given here but at the next checkpoint (its announcement asked for the stop),
  // as it would have been had the machine polled on, so the game and a recording see it alike.
  replayTakenWhileWaiting();
  std::unique_lock lock(mutex_);
  while (arrived_.empty() && !pause_.paused && !endRequested_) {
    woken_ = false;
    lock.unlock();
    frontEnd_.sleep(kNoDeadline);
    lock.lock();
  }
  lock.unlock();
  quietSincePoll_ = false;
  // The machine stood still: the pace goes on from now.
  pacer_.resync(virtualNanos());
}

void RealtimeCore::keyWaitAnnounced(KeyWait) {
  quietSincePoll_ = false;
  openAnnouncedWait();
}

void RealtimeCore::openAnnouncedWait() {
  if (replaying_) return;
  const KeyWait wait = announcedKeyWait();
  if (waiting_.load() == static_cast<int>(wait)) return;
  const bool forKeys =
      wait == KeyWait::kAnyKey || wait == KeyWait::kClass || wait == KeyWait::kName;
  {
    // Under the lock, so that a press that comes now closes what opens.
    std::lock_guard lock(mutex_);
    // A key in the buffer or on its way is this wait's.
    if (forKeys && (!arrived_.empty() || keysWaiting() > 0)) return;
    if (!storeWaiting(wait)) return;
  }
  frontEnd_.waitingChanged(wait);
}

void RealtimeCore::keyLineHidden() {
  quietSincePoll_ = false;
  // Play is open from its start; also where a replay gave the keyboard back during play.
  openAnnouncedWait();
  // A play step starts at its checkpoint right after this, on time.
  stepStarting_ = true;
  if (replaying_) runner_.keyLineHidden();
  stopNext();
}

void RealtimeCore::pictureChanged() {
  quietSincePoll_ = false;
  pace(PaceAt::kGlyph);
  frontEnd_.pictureChanged();
  if (replaying_ && runner_.pictureChanged()) stopNext();
  applyStop();
}

void RealtimeCore::toneQueued(const Tone& tone) {
  quietSincePoll_ = false;
  if (!setup_.sound || fastForwarding()) return;
  pacer_.toneQueued(tone.startNanos, tone.endNanos);
  const Handed handed{pacer_.realFor(tone.startNanos),
                      pacer_.realLength(tone.endNanos - tone.startNanos),
                      static_cast<double>(kTimerHz) / tone.divisor};
  const std::int64_t now = frontEnd_.now();
  while (!handed_.empty() && handed_.front().start + handed_.front().length <= now) {
    handed_.pop_front();
  }
  handed_.push_back(handed);
  frontEnd_.playTone(handed.start, handed.length, handed.hertz);
}

void RealtimeCore::catchUp() {
  if (fastForwarding()) return;
  pacer_.catchUp(virtualNanos());
}

void RealtimeCore::programEnding(int status) {
  setWaiting(KeyWait::kNothing);
  if (setup_.recorder && endedByRequest_) {
    setup_.recorder->stoppedAt(endedAt_);
  } else if (setup_.recorder) {
    setup_.recorder->programEnded(status);
  }
  frontEnd_.programEnding(status);
}

void RealtimeCore::refreshFiles(bool replacing) {
  if (frontEnd_.refreshFiles(replacing)) pacer_.resync(virtualNanos());
}

void RealtimeCore::replacementOver() {
  if (frontEnd_.replacementOver()) pacer_.resync(virtualNanos());
}

int RealtimeCore::run(void (*program)()) {
  const int status = runProgram(*this, program);
  programEnded();
  return status;
}

void RealtimeCore::programEnded() {
  if (replaying_) {
    try {
      runner_.programEnded();
      afterRunner();
    } catch (const RunWorld::Diverged&) {
      // Told already.
    }
  }
  setRunWitness(nullptr);
  world_.reset();
}

void RealtimeCore::diverged(std::uint64_t checkpoint, int game, const std::string& what) {
  std::fprintf(stderr, "vurek: %s diverged at checkpoint %llu in game %d: %s; the replay stops\n",
               setup_.scriptName.c_str(), static_cast<unsigned long long>(checkpoint), game,
               what.c_str());
  diverged_ = true;
  replaying_ = false;
  if (!vurek::programEnded()) endProgram(2);
}

void RealtimeCore::afterRunner() {
  switch (runner_.state()) {
    case ScriptRunner::State::kRunning:
      return;
    case ScriptRunner::State::kDone:
      break;
    case ScriptRunner::State::kFailed:
      std::fprintf(stderr, "vurek: %s line %d: %s; the keyboard is yours from here\n",
                   setup_.scriptName.c_str(), runner_.failedLine(), runner_.failure().c_str());
      break;
  }
  // The script is over: the keyboard is the player's again, and so are the files (once the
  // game has taken what the recording's last checkpoint holds).
  replaying_ = false;
  replayEndedAt_ = checkpointsPassed();
  const bool done = runner_.state() == ScriptRunner::State::kDone;
  if (!world_ || !world_->serves()) {
    if (done) frontEnd_.replayEnded();
  } else if (!world_->awaiting()) {
    world_->replayOver();
    if (done) frontEnd_.replayEnded();
  }
}

bool RealtimeCore::fastForwarding() {
  const bool fast = replaying_ && world_ && world_->games() < setup_.fastGames;
  if (fast_ && !fast) pacer_.resync(virtualNanos());  // game N starts at the real pace
  fast_ = fast;
  return fast;
}

void RealtimeCore::pace(PaceAt at) {
  if (fastForwarding()) {
    paceStop_ = checkpointsPassed() + kFastStretch;
    return;
  }
  const Pacer::Paced paced = pacer_.paceAt(at, virtualNanos());
  paceStop_ = checkpointsPassed() + checkpointsFor(paced.mayRunNanos);
  // A key woke the machine: it is taken at the next checkpoint, a handler runs there, and the
  // pace goes on at the one after.
  if (paced.woken) stopNext();
}

void RealtimeCore::stopNext() {
  stopNext_ = true;
  stopAtCheckpoint(0);
}

void RealtimeCore::applyStop() {
  if (stopNext_) return stopAtCheckpoint(0);
  std::uint64_t at = paceStop_;
  if (replaying_) at = std::min(at, runner_.stopAt());
  stopAtCheckpoint(at);
}

bool RealtimeCore::takeArrivedPresses(bool waiting) {
  std::deque<Arrived> presses;
  {
    std::lock_guard lock(mutex_);
    presses.swap(arrived_);
  }
  bool given = false;
  for (const Arrived& arrived : presses) {
    // While a script is replayed it has the keyboard: only Ctrl+Break gets through, to end
    // the program.
    if (replaying_ && !isCtrlBreak(arrived.press)) continue;
    KeyPress press = arrived.press;
    if (!asChosen(arrived, press)) continue;
    deliver(press, waiting);
    frontEnd_.pressTaken(arrived.arrivedNanos);
    given = true;
  }
  return given;
}

bool RealtimeCore::asChosen(const Arrived& arrived, KeyPress& press) {
  const int scan = arrived.press.scanCode;
  const bool held = arrived.repeat && scan == heldChosen_;
  if (!held) heldChosen_ = -1;
  const int slot = arrived.slot;
  if (slot < 0) return true;
  // The snake is steered from the first step of play until the head reaches a wall, as the
  // game says.
  const bool steering = announcedKeyWait() == KeyWait::kPlay;
  // Held from play into the wall: its repeats type nothing into what follows.
  if (held && !steering) return false;
  if (!steering) return true;  // the key it always is
  if (!arrived.repeat) heldChosen_ = scan;
  if (slot == kPauseSlot) {
    if (!arrived.repeat) pause();
    return false;
  }
  press = cursorPressFor(static_cast<KeySlot>(slot));
  return true;
}

void RealtimeCore::deliver(const KeyPress& press, bool waiting) {
  if (setup_.recorder && waiting) {
    setup_.recorder->pressWhileWaiting(checkpointsPassed(), press, waits_);
  } else if (setup_.recorder) {
    setup_.recorder->pressAtCheckpoint(checkpointsPassed(), press);
  }
  keyboardPress(press.scanCode, press.character, press.ctrlOnly);
}

}  // namespace vurek
