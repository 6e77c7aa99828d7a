#pragma once
// The console's host for every front end that shows the game as it runs (the window, the
// terminal, the page): the pacer, the script runner for --replay and the recorder for --record,
// the arrival of presses, the stops between checkpoints, the tones handed to the front end with
// their real start times, and the pause. A front end gives only what is its own, through
// RealtimeFrontEnd: its clock and its sleep, the way it is woken, how a changed picture, a tone
// and the pause are shown, and what it does at a stop.
//
// Threads: the core's Host calls and the front end's calls marked "game thread" run on the
// thread that runs the program. keyPressed(), requestEnd(), pause() and hold() may come from any
// thread: they announce what came under the core's lock, ask the console for a host call at the
// next checkpoint (requestHostCall) and only then wake the sleeping game thread
// (RealtimeFrontEnd::wakeUp), so a key reaches the game at the next checkpoint however the
// threads are scheduled.
//
// A screen that only polls for a key (the briefing's wait for a class, the results' wait for a
// key, while no tone sounds) halts the machine until a press, as the name entry's wait does:
// nothing wakes and nothing runs; the press reaches the game at the next checkpoint.
//
// The pause halts the machine: no checkpoint runs, the virtual clock stands still, nothing is
// caught up afterwards (the pacer resyncs). It takes effect at the next checkpoint, or in the
// name entry's wait for a key. It ends with the next key press that gives a PC key press other
// than a lone Shift, Ctrl, Alt or lock key, while nothing holds it (hold()); that press is used
// for nothing else, and its repeats (keyPressed(..., repeat = true)) never reach the game.
// Ctrl+Break ends the pause and goes to the game, which ends as it would a moment later; an end
// asked for (requestEnd) ends the program from the pause. Tones handed over and not yet started
// move later by the pause's length; a tone sounding is cut off as the front end can (cutTones).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/keyboard.h"
#include "hosts/keys/pckeypress.h"
#include "hosts/keys/steering.h"
#include "hosts/realtime/pacer.h"
#include "hosts/realtime/pause.h"
#include "hosts/realtime/resume.h"
#include "hosts/realtime/watch.h"
#include "hosts/script/command.h"
#include "hosts/script/keynames.h"
#include "hosts/script/recorder.h"
#include "hosts/script/runner.h"
#include "hosts/script/world.h"

namespace vurek {

// How often a recorded run notes the checkpoint it has come to, in real time: a run killed
// loses no more, and a watcher follows that far behind and up to as much again.
constexpr std::int64_t kProgressNanos = 100'000'000;

// A deadline that never comes: sleep until woken.
constexpr std::int64_t kNoDeadline = INT64_MAX;

// What a front end gives the core.
class RealtimeFrontEnd {
 public:
  virtual ~RealtimeFrontEnd() = default;

  // Nanoseconds on a steady clock.
  virtual std::int64_t now() = 0;
  // Game thread: sleeps until now() >= deadline (kNoDeadline: no limit), or returns earlier
  // once wakeUp() has been called since the last return. Returning early without a cause is
  // allowed; the core sleeps again.
  virtual void sleep(std::int64_t deadline) = 0;
  // Any thread: ends the sleep under way, or the next one at once.
  virtual void wakeUp() = 0;
  // Timer ticks since local midnight, for the random seed.
  virtual std::uint32_t localTimerTicks() = 0;

  // Game thread, all of them.
  // The console's picture changed; the front end shows it in its own time.
  virtual void pictureChanged() {}
  // A tone from real time `start` (now()'s clock) for `length` nanoseconds at `hertz`.
  virtual void playTone(std::int64_t start, std::int64_t length, double hertz) {
    (void)start, (void)length, (void)hertz;
  }
  // Every tone handed over that has not ended: cut off (the one sounding as the front end can);
  // the core hands again those that had not started when the pause ends.
  virtual void cutTones() {}
  // The pause begins (true) or ends (false): the front end shows it (the band, the title).
  virtual void pauseShown(bool paused) { (void)paused; }
  // At every stop the core makes, before it looks at the presses (the front end may take in
  // what arrived).
  virtual void atStop() {}
  // A play step started at this stop, on time (for tracing).
  virtual void stepStarted() {}
  // A press that arrived at `arrivedNanos` was given to the game now (for tracing).
  virtual void pressTaken(std::int64_t arrivedNanos) { (void)arrivedNanos; }
  // Host::programEnding.
  virtual void programEnding(int status) { (void)status; }
  // Host::refreshFiles and Host::replacementOver, for a front end that keeps the files in a
  // store of its own; true when the machine stood still meanwhile (the pace then goes on from
  // now).
  virtual bool refreshFiles(bool replacing) { return (void)replacing, false; }
  virtual bool replacementOver() { return false; }
  // What the game waits for changed on the game's thread (RealtimeCore::waiting()); a key
  // wait that a press closed is not told (the caller of keyPressed knows).
  virtual void waitingChanged(KeyWait waiting) { (void)waiting; }
  // The replay has played its last line and held to its recording's end (every file step served
  // and every result checked); the keyboard is the player's. Not told after a divergence or a
  // line that failed.
  virtual void replayEnded() {}
  // The answer to the offer of a game cut short is noted in its run (markAsked), before anything
  // is replayed (a front end that keeps runs in a store of its own stores it now).
  virtual void offerAnswered() {}
};

// The lines of a kept run as a game that goes on from its last checkpoint replays them: a "run"
// reaches the checkpoint the run's recorder stood at, and the progress lines (which a replay
// otherwise passes over) lead there too, so that the replay comes to the last checkpoint the
// run noted; off, the lines pass as they are.
class ProgressRuns final : public ScriptSource {
 public:
  explicit ProgressRuns(ScriptSource& inner) : inner_(inner) {}
  bool following = false;
  bool next(ScriptCommand& command) override;
  // Where the run's recorder stood after the lines given so far (a replay that passes over the
  // progress lines stands there too).
  std::uint64_t mark() const { return mark_; }

 private:
  ScriptSource& inner_;
  std::uint64_t mark_ = 0;  // where the run's recorder stood, as a checkpoint from the start
  bool runGiven_ = false;   // the last command given was a "run" to mark_
};

class RealtimeCore final : public Host,
                           private RealTime,
                           private ScriptPlayer,
                           private RunWorld::Watcher {
 public:
  struct Setup {
    int speedPercent = 100;
    bool sound = true;
    // A script to replay (none when empty), and its name in messages.
    std::vector<ScriptCommand> script;
    std::string scriptName;
    // Open, when the run is recorded.
    ScriptRecorder* recorder = nullptr;
    // A run cut short, to offer before the title (none when null or not found): yes replays it
    // at full speed, showing nothing, to its last checkpoint, and the game goes on from there,
    // paused, the same run growing; no leaves it as it was and the game starts as ever.
    CutRun* offer = nullptr;
    // A run to watch as it is played (none when null): it replays unseen to what is written,
    // then at the real pace as it grows; only F10 and Ctrl+Break (which end the watch) are
    // taken from the keyboard, and nothing is recorded.
    FollowedRun* watched = nullptr;
    // The keys the player chose to steer and to pause with in play, besides the cursor keys
    // and the Pause key. While the snake is steered (from the first step of play until the
    // head reaches a wall) such a press is given to the game as the cursor key's press, so the
    // console, the recording and a replay see only cursor keys; elsewhere it is itself. Its
    // repeats stay steering until a new press, and are dropped once play has ended.
    ChosenKeys keys = {};
    // The front end cannot tell a repeat from a press (the terminal): a press of the key
    // pressed last that comes sooner than kTypingNanos after it counts as a repeat.
    bool repeatsUnmarked = false;
    // The front end's name in a recording's head.
    std::string frontEndName = "window";
    // --replay FILE --game N: the first N - 1 games of the replay are played unpaced and
    // silent, as fast as the machine goes; then the pace is the real one.
    int fastGames = 0;
  };
  // Faster than a person presses one key again: a key's auto-repeat.
  static constexpr std::int64_t kTypingNanos = 80'000'000;
  RealtimeCore(RealtimeFrontEnd& frontEnd, Setup setup);

  // What a key of the front end's keyboard did (keyDown).
  struct KeyDown {
    bool taken = false;  // the game had a use for it (the Pause key included)
    int scanCode = -1;   // the PC key press given to the game, -1 for none
  };

  // Any thread.
  // A key press (a repeat made by the front end's typematic when `repeat`).
  void keyPressed(const KeyPress& press, bool repeat = false);
  // The keys chosen from now on, in place of Setup::keys (the page's settings).
  void chooseKeys(ChosenKeys keys);
  // A key of the front end's keyboard went down: `usage` (a USB usage, the key as the layout
  // gives it) with the shift state, a repeat of the front end's typematic when `repeat`. Pause
  // without Ctrl pauses until the next key (Ctrl+Pause is Ctrl+Break, as on a PC); a repeat of
  // a shift or lock key does nothing; any other key that is a PC key press is given to the game
  // (keyPressed).
  KeyDown keyDown(int usage, const KeyModifiers& modifiers, bool repeat = false);
  // The program ends (0) at the next checkpoint or in the key wait, the pause included.
  // `cutBySignal`: the end came from outside (SIGHUP, SIGTERM, SIGINT, SIGQUIT, a terminal that
  // hung up): the run is recorded as cut short there, at that exact checkpoint, so that it can
  // go on later; 0: one of the program's own ends (the window closed).
  void requestEnd(int cutBySignal = 0);
  // Pauses until the next key press (the Pause key, or a front end's reason of its own).
  void pause();
  // While any reason is held the game stays paused (it pauses if it was not) and no key ends
  // the pause; once none is held, the next key does. Reasons are bits of the front end's
  // choosing (focus lost, hidden, too small, ...).
  void hold(unsigned reason, bool held);
  bool paused();
  // Ends a pause that nothing holds, as a key would, with no key (a gamepad's button).
  void resume();
  // What the game waits for from the player, for the controls other than keys (a gamepad,
  // touch): what the game announced (announceKeyWait), while it is open. A key wait (the
  // title's, the briefing's, the results', the name entry's) opens when it is announced, at a
  // key poll that found nothing or in the name entry's wait for a key, each time only with the
  // keyboard empty and no press on its way. A one-key wait closes with the next press, which
  // that screen is bound to take: a second one would fall to the next screen (a second Enter on
  // the title would choose class 0). Enter closes the name entry the same way. Play is open from
  // its announcement until the game announces its end. Nothing waits for the player while a
  // script replays.
  KeyWait waiting() const { return static_cast<KeyWait>(waiting_.load()); }

  // The offer of a run cut short stands (its band is shown in the pause's place) until a press
  // answers it (Д, y or Enter: yes; Н, n or Esc: no; as the characters typed, never by the
  // key's place) or answerOffer() does (a front end's own reading of the layout, a pad, a tap).
  bool asking() const { return asking_.load(); }
  void answerOffer(bool yes);
  // The band to show while paused: the pause's, or the offer's while it stands.
  const std::string& pauseBand() const;
  // Game thread: the offered run went on; from then on it grows where it was kept
  // (Setup::offer's path) rather than in the setup's recording.
  bool resumed() const { return setup_.recorder == &resumed_; }
  // Game thread, or a front end's own thread while the game sleeps there (the page): the
  // front end is being left now (a tab closed): the recording notes the checkpoint the game
  // stands at, so that a game that goes on later goes on from exactly there.
  void noteLeaving();
  // The offered run was to go on but its replay failed: the program ended, and the front end
  // starts it again with no offer, as ever.
  bool resumeFailed() const { return resumeFailed_; }
  // Game thread, after a resume failed and runProgram returned: the next runProgram starts the
  // game as ever, with no offer and no replay, recorded as the setup asked.
  void startAnew();

  // Game thread: runs `program` on the core until it ends (runProgram), then tells a replay
  // still running that it ended. Returns the exit status.
  int run(void (*program)());
  // Whether the program ended because an end was asked for, and the signal that cut it short
  // (0: none).
  bool endedByRequest() const { return endedByRequest_; }
  int cutSignal() const { return endedByRequest_ ? cutSignal_ : 0; }
  // Whether a replay of a recording with a head diverged from it (the program then ends with
  // status 2, or has ended, when the divergence was found at its end).
  bool diverged() const { return diverged_; }

  // Host.
  void programStarting() override;
  void atCheckpoint() override;
  void awaitKey() override;
  std::uint32_t timerTicksSinceMidnight() override { return ticks_; }
  void pollFoundNothing() override;
  void keyLineHidden() override;
  void keyWaitAnnounced(KeyWait wait) override;
  void pictureChanged() override;
  void toneQueued(const Tone& tone) override;
  void catchUp() override;
  void programEnding(int status) override;
  void refreshFiles(bool replacing) override;
  void replacementOver() override;

 private:
  struct Arrived {
    KeyPress press;
    std::int64_t arrivedNanos;
    bool repeat;
    int slot;  // the chosen keys' slot of its key as it came, or -1
  };
  struct Handed {
    std::int64_t start, length;
    double hertz;
  };

  // RealTime, for the pacer.
  std::int64_t now() override { return frontEnd_.now(); }
  void sleepUntil(std::int64_t deadline) override;
  // ScriptPlayer: the replay's presses; what a script shows, a real-time front end does not.
  void press(const KeyPress& press, bool waiting) override { deliver(press, waiting); }
  bool show(const ScriptCommand&, std::string&) override { return true; }
  void recorded(const ScriptCommand& command) override {
    if (world_) world_->recorded(command);
  }
  // RunWorld::Watcher: the replay stops.
  void diverged(std::uint64_t checkpoint, int game, const std::string& what) override;

  // The watched run's reader is at the end of what is written: a moment passes; false when the
  // watch ends.
  bool watchWait();
  void watchedLife(FollowedRun::Life life);
  // Asks about setup_.offer; true when the run is to go on (its script then replays).
  bool askAboutOffer();
  // The fast replay of a resumed run is over: the game goes on from here, paused.
  void goOnLive();
  // The recording's progress line, when it is due (or, `sleeping` until `deadline`, the sleep
  // is long).
  void noteProgress(bool sleeping, std::int64_t deadline);
  // Under mutex_: asks for the host call; the caller then wakes the front end.
  void announceLocked();
  // The pause's transition for `event` (pauseStep) and its effects: under mutex_ (whether the
  // front end is to be woken), and with the lock and the wake-up.
  bool applyLocked(const PauseEvent& event);
  void apply(const PauseEvent& event);
  // Halts here while paused; then the pace goes on from now.
  void haltWhilePaused();
  // Whether the game only polls for a key now: a wait for any key or a class, no tone sounding.
  bool onlyPolling();
  // Halts here until a press, a pause or an end comes; then the pace goes on from now.
  void replayTakenWhileWaiting();
  void haltUntilPress();
  void endIfRequested();
  void pace(PaceAt at);
  // Whether the earlier games of --game N are being played (the pace then resyncs once done).
  bool fastForwarding();
  void stopNext();
  void applyStop();
  // Gives the game the presses that arrived; whether any was given.
  bool takeArrivedPresses(bool waiting);
  void deliver(const KeyPress& press, bool waiting);
  // Game thread: a chosen key's press as the game is to have it (false: nothing at all).
  bool asChosen(const Arrived& arrived, KeyPress& press);
  // A cut run that does not replay as it was played: it is given back, and the game starts anew.
  void abandonResume();
  void afterRunner();
  // After runProgram returned: a replay still running learns that the program ended.
  void programEnded();
  // Game thread: opens the wait the game announced, where it may open now (see waiting()).
  void openAnnouncedWait();
  // Game thread: what the game waits for now (storeWaiting under mutex_: whether it changed).
  void setWaiting(KeyWait waiting);
  bool storeWaiting(KeyWait waiting);
  // A line about the run's life into the recording, while the player plays.
  void lifeLine(const char* text);

  RealtimeFrontEnd& frontEnd_;
  Setup setup_;
  ScriptCommandList script_;
  ProgressRuns progressRuns_;
  ScriptRunner runner_;
  Pacer pacer_;

  // Shared between threads, under mutex_.
  std::mutex mutex_;
  std::deque<Arrived> arrived_;
  bool woken_ = false;
  bool endRequested_ = false;
  int endSignal_ = 0;  // the first signal that asked for the end
  int answer_ = -1;    // the offer's answer: 1 yes, 0 no
  std::atomic<bool> asking_{false};
  PauseState pause_;
  ChosenKeys keys_;        // Setup::keys, or those chosen since
  int lastScanCode_ = -1;  // the last press's, and when it came (repeatsUnmarked)
  std::int64_t lastPressNanos_ = 0;
  // Written on the game's thread and, to close a wait, under mutex_ by keyPressed.
  std::atomic<int> waiting_{0};

  // Game thread only.
  std::uint32_t ticks_ = 0;
  bool replaying_ = false;
  bool stepStarting_ = false;
  bool inGame_ = false;       // from a game's first play step to its results' key wait
  bool fastForward_ = false;  // a resumed run replays, unseen, as fast as it goes
  bool resumeFailed_ = false;
  bool watchedCut_ = false;
  bool watchLive_ = false;  // watching, caught up: each piece written is shown at once
  ScriptRecorder resumed_;  // the resumed run, once it goes on
  ScriptRecorder* ownRecorder_ = nullptr;  // the setup's
  std::int64_t nextProgress_ = 0;          // real time of the recording's next progress line
  std::uint64_t progressNoted_ = 0;        // the checkpoint of the last progress line
  bool stopNext_ = false;
  // No picture change, tone, play step or new key wait since the last poll that found nothing.
  bool quietSincePoll_ = false;
  std::uint64_t paceStop_ = 0;
  bool endedByRequest_ = false;
  int cutSignal_ = 0;
  bool diverged_ = false;
  std::uint64_t waits_ = 0;  // the name entry's key waits so far
  std::uint64_t replayEndedAt_ = 0;
  bool fast_ = false;  // the earlier games of --game N are being played
  std::uint64_t endedAt_ = 0;
  std::optional<RunWorld> world_;
  std::deque<Handed> handed_;  // the tones handed over that have not ended
  int heldChosen_ = -1;        // the chosen key that steered with its press, while it repeats
};

}  // namespace vurek
