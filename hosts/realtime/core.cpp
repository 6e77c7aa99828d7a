#include "hosts/realtime/core.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "console/clock.h"
#include "console/ending.h"
#include "console/keyboard.h"
#include "console/pckeys.h"
#include "console/sound.h"
#include "console/witness.h"
#include "hosts/keys/pckeypress.h"
#include "hosts/realtime/pauseband.h"

namespace vurek {

namespace {

constexpr std::uint8_t kScanEscapeKey = 0x01;
// How long a watcher waits at the end of what its run says before it looks again (its game's
// lines reach the file every 100 ms).
constexpr std::int64_t kWatchNanos = 100'000'000;
// A sleep this long or longer is told to the recording before it begins.
constexpr std::int64_t kLongSleepNanos = 30'000'000;

// The stops while the earlier games of --game N are played: none but these (and the replay's).
constexpr std::uint64_t kFastStretch = 4'000'000;

std::uint64_t checkpointsFor(std::int64_t nanos) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(nanos) / kNanosPerCheckpoint);
}

}  // namespace

bool ProgressRuns::next(ScriptCommand& command) {
  if (!following) return inner_.next(command);
  // After any other command that runs the game, the recorder stood where it ended.
  if (!runGiven_) mark_ = checkpointsPassed();
  runGiven_ = false;
  while (inner_.next(command)) {
    std::uint64_t target = 0;
    if (command.kind == ScriptCommand::kRun) {
      mark_ += command.number;
      target = mark_;
    } else if (command.kind == ScriptCommand::kProgress) {
      target = command.number;
    } else {
      return true;
    }
    const std::uint64_t now = checkpointsPassed();
    if (target <= now) {
      if (command.kind == ScriptCommand::kRun) runGiven_ = true;
      continue;  // there already (a progress line behind what was played)
    }
    command.kind = ScriptCommand::kRun;
    command.number = target - now;
    runGiven_ = true;
    return true;
  }
  return false;
}

RealtimeCore::RealtimeCore(RealtimeFrontEnd& frontEnd, Setup setup)
    : frontEnd_(frontEnd),
      setup_(std::move(setup)),
      script_(std::move(setup_.script)),
      progressRuns_(setup_.watched ? static_cast<ScriptSource&>(*setup_.watched)
                                   : static_cast<ScriptSource&>(script_)),
      runner_(progressRuns_, *this),
      pacer_(*this, setup_.speedPercent),
      keys_(setup_.keys),
      ownRecorder_(setup_.recorder) {}

void RealtimeCore::startAnew() {
  script_ = ScriptCommandList({});
  progressRuns_.following = false;
  setup_.offer = nullptr;
  setup_.recorder = ownRecorder_;
  replaying_ = false;
  fastForward_ = false;
  resumeFailed_ = false;
  inGame_ = false;
  endedByRequest_ = false;
  cutSignal_ = 0;
  handed_.clear();
}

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
    if (setup_.watched) {
      // A watcher's keys do nothing but end the watch.
      if (press.scanCode != kScanF10 && !isCtrlBreak(press)) return;
      endRequested_ = true;
      announceLocked();
      announced = true;
    } else if (asking_.load()) {
      // Only an answer counts; Ctrl+Break ends the program as it would on the title.
      int answer = offerAnswerOf(press.character);
      if (press.scanCode == kScanEnter) answer = 1;
      if (press.scanCode == kScanEscapeKey) answer = 0;
      if (isCtrlBreak(press)) endRequested_ = true;
      if (repeat || (answer < 0 && !endRequested_)) return;
      if (answer_ < 0) answer_ = answer;
      announceLocked();
      announced = true;
    } else {
      if (setup_.repeatsUnmarked) {
        const std::int64_t now = frontEnd_.now();
        repeat =
            repeat || (press.scanCode == lastScanCode_ && now - lastPressNanos_ < kTypingNanos);
        lastScanCode_ = press.scanCode;
        lastPressNanos_ = now;
      }
      announced = applyLocked(
          {.kind = repeat ? PauseEvent::kRepeat : PauseEvent::kPress, .press = press, .reason = 0});
    }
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

void RealtimeCore::answerOffer(bool yes) {
  {
    std::lock_guard lock(mutex_);
    if (!asking_.load() || answer_ >= 0) return;
    answer_ = yes ? 1 : 0;
    announceLocked();
  }
  frontEnd_.wakeUp();
}

const std::string& RealtimeCore::pauseBand() const {
  return asking_.load() ? offerBandText() : pauseBandText();
}

void RealtimeCore::requestEnd(int cutBySignal) {
  {
    std::lock_guard lock(mutex_);
    // The first cause counts: a hang-up after the window's close does not make it a cut.
    if (!endRequested_) endSignal_ = cutBySignal;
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

void RealtimeCore::noteProgress(bool sleeping, std::int64_t deadline) {
  if (!setup_.recorder || checkpointsPassed() == progressNoted_) return;
  const std::int64_t now = frontEnd_.now();
  // Before a long sleep too: what the game did up to it is not held back while it sleeps.
  if (now >= nextProgress_ || (sleeping && deadline - now >= kLongSleepNanos)) {
    setup_.recorder->progress(checkpointsPassed());
    progressNoted_ = checkpointsPassed();
    nextProgress_ = now + kProgressNanos;
  }
}

void RealtimeCore::noteLeaving() {
  if (!setup_.recorder || replaying_ || checkpointsPassed() == progressNoted_) return;
  setup_.recorder->progress(checkpointsPassed());
  progressNoted_ = checkpointsPassed();
}

void RealtimeCore::sleepUntil(std::int64_t deadline) {
  noteProgress(true, deadline);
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

bool RealtimeCore::watchWait() {
  if (fastForward_) {
    // Caught up with the game: seen from here, each piece of it as soon as it is written (the
    // game played it at its pace then: a slow class sleeps at the start of a step's delay and
    // counts the delay as the next step is due).
    fastForward_ = false;
    watchLive_ = true;
    frontEnd_.pictureChanged();
  }
  sleepUntil(frontEnd_.now() + kWatchNanos);
  std::lock_guard lock(mutex_);
  return !endRequested_;
}

void RealtimeCore::watchedLife(FollowedRun::Life life) {
  switch (life) {
    case FollowedRun::Life::kPaused:
      frontEnd_.pauseShown(true);
      break;
    case FollowedRun::Life::kGoesOn:
      frontEnd_.pauseShown(false);
      break;
    case FollowedRun::Life::kCut:
    case FollowedRun::Life::kGone:
      watchedCut_ = true;
      break;
  }
}

bool RealtimeCore::askAboutOffer() {
  CutRun& run = *setup_.offer;
  std::unique_lock lock(mutex_);
  asking_ = true;
  lock.unlock();
  frontEnd_.pauseShown(true);
  lock.lock();
  while (answer_ < 0 && !endRequested_) {
    woken_ = false;
    lock.unlock();
    frontEnd_.sleep(kNoDeadline);
    lock.lock();
  }
  const bool yes = answer_ == 1;
  const bool ending = endRequested_;
  asking_ = false;
  woken_ = false;
  lock.unlock();
  frontEnd_.pauseShown(false);
  if (ending) {
    giveBack(run);  // asked about at the next start again
    endedByRequest_ = true;
    endProgram(0);
  }
  // Noted before anything is replayed: a replay that fails does not ask again.
  std::string error;
  if (!markAsked(run, yes, error)) {
    std::fprintf(stderr, "vurek: %s; the game starts anew\n", error.c_str());
    giveBack(run);
    return false;
  }
  frontEnd_.offerAnswered();
  if (!yes) giveBack(run);
  return yes;
}

void RealtimeCore::goOnLive() {
  fastForward_ = false;
  CutRun& run = *setup_.offer;
  // The run grows on under the lock it was asked about with.
  // Its next lines go on from where its recorder stood (a replay passes over the progress lines
  // that led the game here), and the first of them brings any replay here.
  resumed_.adopt(std::exchange(run.fd, -1), run.path, progressRuns_.mark());
  setup_.recorder = &resumed_;
  if (world_) world_->recordInto(&resumed_);
  inGame_ = true;  // only a run cut in a game is offered
  frontEnd_.pictureChanged();
  {
    std::lock_guard lock(mutex_);
    pause_.paused = true;
  }
  // Here, at the checkpoint where the run was cut: the next key goes on.
  if (!vurek::programEnded()) haltWhilePaused();
  pacer_.resync(virtualNanos());
}

void RealtimeCore::programStarting() {
  if (setup_.watched) {
    setup_.watched->waitAMoment = [this] { return watchWait(); };
    setup_.watched->told = [this](FollowedRun::Life life) { watchedLife(life); };
    setup_.recorder = nullptr;
    progressRuns_.following = true;
    fastForward_ = true;
  }
  if (setup_.offer && setup_.offer->found() && askAboutOffer()) {
    // The game goes on where the run was cut: its own script replays, and nothing is recorded
    // again (its recorder takes over once the replay is over).
    script_ = ScriptCommandList(std::move(setup_.offer->script));
    progressRuns_.following = true;
    setup_.recorder = nullptr;
    fastForward_ = true;
  }
  // A replay takes its seed from the script, 0 where it gives none, as the script driver does;
  // only a run that is played takes the local time.
  ticks_ = script_.commands().empty() ? frontEnd_.localTimerTicks() : 0;
  bool headed = false;
  for (const ScriptCommand& command : script_.commands()) {
    if (command.kind == ScriptCommand::kTicks) ticks_ = static_cast<std::uint32_t>(command.number);
    if (command.kind == ScriptCommand::kHead) ticks_ = command.head.seed, headed = true;
  }
  if (setup_.watched && setup_.watched->headed()) headed = true;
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
  replaying_ = !script_.commands().empty() || setup_.watched;
  if (replaying_) {
    runner_.begin();
    // The seed of the game watched is its "ticks" line, read by now.
    if (setup_.watched) ticks_ = runner_.ticks().value_or(0);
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
  noteProgress(false, 0);
  haltWhilePaused();
  endIfRequested();
  takeArrivedPresses(false);
  if (replaying_) {
    runner_.atCheckpoint();
    afterRunner();
  }
  if (setup_.recorder) {
    setup_.recorder->atStop(checkpointsPassed());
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

void RealtimeCore::lifeLine(const char* text) {
  if (setup_.recorder && !replaying_) setup_.recorder->lifeLine(checkpointsPassed(), text);
}

void RealtimeCore::haltWhilePaused() {
  std::unique_lock lock(mutex_);
  if (!pause_.paused) return;
  lock.unlock();
  const std::int64_t began = frontEnd_.now();
  lifeLine("pause");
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
  const bool ending = endRequested_;
  lock.unlock();
  if (!ending) lifeLine("unpause");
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
    cutSignal_ = endSignal_;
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

void RealtimeCore::keyWaitAnnounced(KeyWait wait) {
  quietSincePoll_ = false;
  // A game is played from its first step of play until its results wait for a key: a run cut
  // there is offered to go on.
  if (wait == KeyWait::kPlay && !inGame_) {
    inGame_ = true;
    lifeLine("game");
  } else if (wait == KeyWait::kAnyKey && inGame_) {
    inGame_ = false;
    lifeLine("results");
  }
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
  if (!fastForward_) frontEnd_.pictureChanged();
  if (replaying_ && runner_.pictureChanged()) stopNext();
  applyStop();
}

void RealtimeCore::toneQueued(const Tone& tone) {
  quietSincePoll_ = false;
  if (!setup_.sound || fastForward_ || fastForwarding()) return;
  if (watchLive_) {
    // Heard as the game watched is seen: now.
    frontEnd_.playTone(frontEnd_.now(), tone.endNanos - tone.startNanos,
                       static_cast<double>(kTimerHz) / tone.divisor);
    return;
  }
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
  if (fastForward_ || fastForwarding()) return;
  pacer_.catchUp(virtualNanos());
}

void RealtimeCore::programEnding(int status) {
  setWaiting(KeyWait::kNothing);
  if (setup_.recorder && endedByRequest_ && cutSignal_ != 0) {
    setup_.recorder->cutAt(endedAt_, cutSignal_);
  } else if (setup_.recorder && endedByRequest_) {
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
  if (setup_.watched) {
    std::fprintf(stderr,
                 "vurek: the game in %s cannot be followed: it diverged at checkpoint %llu in "
                 "game %d: %s\n",
                 setup_.watched->path().c_str(), static_cast<unsigned long long>(checkpoint), game,
                 what.c_str());
    replaying_ = false;
    if (!vurek::programEnded()) endProgram(0);
    return;
  }
  if (fastForward_ && setup_.offer) {
    // The run does not replay as it was played: it cannot go on.
    std::fprintf(stderr,
                 "vurek: the game cut short in %s does not replay: it diverged at checkpoint %llu "
                 "in game %d: %s; the game starts anew\n",
                 setup_.offer->path.c_str(), static_cast<unsigned long long>(checkpoint), game,
                 what.c_str());
    abandonResume();
    return;
  }
  std::fprintf(stderr, "vurek: %s diverged at checkpoint %llu in game %d: %s; the replay stops\n",
               setup_.scriptName.c_str(), static_cast<unsigned long long>(checkpoint), game,
               what.c_str());
  diverged_ = true;
  replaying_ = false;
  if (!vurek::programEnded()) endProgram(2);
}

void RealtimeCore::abandonResume() {
  replaying_ = false;
  fastForward_ = false;
  resumeFailed_ = true;
  giveBack(*setup_.offer);
  if (!vurek::programEnded()) endProgram(0);
}

void RealtimeCore::afterRunner() {
  switch (runner_.state()) {
    case ScriptRunner::State::kRunning:
      return;
    case ScriptRunner::State::kDone:
      break;
    case ScriptRunner::State::kFailed:
      if (setup_.watched && endedByRequest_) break;  // the watcher's own end
      if (setup_.watched) {
        std::fprintf(stderr, "vurek: the game in %s cannot be followed (line %d: %s)\n",
                     setup_.watched->path().c_str(), runner_.failedLine(),
                     runner_.failure().c_str());
        break;
      }
      if (fastForward_) {
        // The run does not replay as it was played: it cannot go on.
        std::fprintf(stderr,
                     "vurek: the game cut short in %s does not replay (line %d: %s); it starts "
                     "anew\n",
                     setup_.offer->path.c_str(), runner_.failedLine(), runner_.failure().c_str());
        abandonResume();
        return;
      }
      std::fprintf(stderr, "vurek: %s line %d: %s; the keyboard is yours from here\n",
                   setup_.scriptName.c_str(), runner_.failedLine(), runner_.failure().c_str());
      break;
  }
  // The script is over: the keyboard is the player's again, and so are the files (once the
  // game has taken what the recording's last checkpoint holds).
  replaying_ = false;
  if (setup_.watched) {
    // The watch ends with the game watched.
    if (watchedCut_) std::fprintf(stderr, "vurek: the game watched was cut short\n");
    if (!vurek::programEnded()) endProgram(0);
    return;
  }
  replayEndedAt_ = checkpointsPassed();
  const bool done = runner_.state() == ScriptRunner::State::kDone;
  if (!world_ || !world_->serves()) {
    if (done) frontEnd_.replayEnded();
  } else if (!world_->awaiting()) {
    world_->replayOver();
    if (done) frontEnd_.replayEnded();
  }
  if (fastForward_) goOnLive();
}

bool RealtimeCore::fastForwarding() {
  const bool fast = replaying_ && world_ && world_->games() < setup_.fastGames;
  if (fast_ && !fast) pacer_.resync(virtualNanos());  // game N starts at the real pace
  fast_ = fast;
  return fast;
}

void RealtimeCore::pace(PaceAt at) {
  if (fastForward_ || watchLive_ || fastForwarding()) {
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
