#pragma once
// The console's host in the window. The game thread runs the console and calls it; the main
// thread (the event loop in window.cpp) hands it key presses and the window's closing, and
// learns through SDL events that the picture changed, a tone waits for the sound device or the
// program ended.
//
// Pacing: the game thread keeps to real time through a Pacer and sleeps on a condition
// variable. A press or a close first asks the console for a host call at the next checkpoint,
// and only then wakes the sleep, so a key reaches its handler or the keyboard buffer at the
// next checkpoint however the threads are scheduled.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "console/host.h"
#include "hosts/options/options.h"
#include "hosts/realtime/pacer.h"
#include "hosts/script/command.h"
#include "hosts/script/recorder.h"
#include "hosts/script/runner.h"
#include "hosts/window/keys.h"

namespace vurek {

class Speaker;
class Trace;

class WindowHost final : public Host, private RealTime, private ScriptPlayer {
 public:
  // `speaker` may be null (no sound); `script` non-empty replays it; `recorder`, when not null,
  // is open and records the run.
  WindowHost(const Options& options, Speaker* speaker, Trace& trace,
             std::vector<ScriptCommand> script, ScriptRecorder* recorder);

  // The SDL event types the host pushes to the main thread.
  static inline std::uint32_t pictureEvent = 0, endedEvent = 0, soundEvent = 0;

  // Main thread.
  void press(const KeyPress& press);
  void requestClose();
  bool finished() const { return finished_.load(); }
  int status() const { return status_; }
  // The picture changed since the main thread last took it.
  std::atomic<bool> pictureDirty{true};
  // The main thread waits for events with nothing else to wake it: a change of the picture
  // must send it the picture event.
  std::atomic<bool> mainAsleep{false};

  // Game thread: runs the program to its end.
  void run(void (*program)());

  // Host.
  void programStarting() override;
  void atCheckpoint() override;
  void awaitKey() override;
  std::uint32_t timerTicksSinceMidnight() override { return ticks_; }
  void pollFoundNothing() override;
  void keyLineHidden() override;
  void pictureChanged() override;
  void toneQueued(const Tone& tone) override;
  void catchUp() override;
  void programEnding(int status) override;

 private:
  struct ArrivedPress {
    KeyPress press;
    std::int64_t arrivedNanos;
  };

  // RealTime, for the pacer: sleeps on wake_ until the deadline or a wake-up.
  std::int64_t now() override;
  void sleepUntil(std::int64_t deadline) override;

  // Main thread: asks for the host call, then wakes the game thread. Under mutex_.
  void wakeLocked();

  bool closing();
  [[noreturn]] void endAfterClose();
  // Paces at the current virtual time (as a play step's start when `stepStarts`) and sets the
  // stop where the pacer's allowance ends.
  void pace(PaceAt at);
  // The stop at the next checkpoint.
  void stopNext();
  // Tells the console the nearest stop wanted.
  void applyStop();
  void takeArrivedPresses(bool waiting);
  void deliver(const KeyPress& press, bool waiting);
  // ScriptPlayer: the replay's presses; what a script prints, the window shows.
  void press(const KeyPress& press, bool waiting) override { deliver(press, waiting); }
  bool show(const ScriptCommand&, std::string&) override { return true; }
  // After the runner has moved on: a replay that is over gives the keyboard to the player.
  void afterRunner();

  const Options& options_;
  Speaker* speaker_;
  Trace& trace_;
  ScriptCommandList script_;
  ScriptRunner runner_;
  ScriptRecorder* recorder_;
  Pacer pacer_;

  // Shared with the main thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ArrivedPress> arrived_;
  bool closeRequested_ = false;
  bool woken_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<int> status_{0};

  // Game thread only.
  std::int64_t startedAt_ = 0;
  std::uint32_t ticks_ = 0;
  bool endedByClose_ = false;
  bool stepStarting_ = false;
  std::uint64_t closedAt_ = 0;
  std::uint64_t paceStop_ = 0;  // the checkpoint where the pacer's allowance ends
  bool stopNext_ = false;       // a stop at the next checkpoint is wanted
  bool replaying_ = false;
};

}  // namespace vurek
