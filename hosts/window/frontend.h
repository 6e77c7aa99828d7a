#pragma once
// The window's side of the real-time core. The game thread runs the program on the core and
// sleeps on a condition variable here; the main thread (the event loop in window.cpp) hands the
// core key presses, the window's closing and its pauses, and learns through SDL events that the
// picture changed, a tone waits for the sound device, the pause began or ended, or the program
// ended.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hosts/options/options.h"
#include "hosts/realtime/core.h"
#include "hosts/script/command.h"
#include "hosts/script/recorder.h"

namespace vurek {

class Speaker;
class Trace;

class WindowFrontEnd final : private RealtimeFrontEnd {
 public:
  // `speaker` may be null (no sound); `script` non-empty replays it; `recorder`, when not null,
  // is open and records the run.
  WindowFrontEnd(const Options& options, Speaker* speaker, Trace& trace,
                 std::vector<ScriptCommand> script, ScriptRecorder* recorder, CutRun* offer,
                 FollowedRun* watched);

  // The SDL event types the game thread pushes to the main thread.
  static inline std::uint32_t pictureEvent = 0, endedEvent = 0, soundEvent = 0, pauseEvent = 0,
                              waitingEvent = 0;

  // Main thread.
  RealtimeCore& core() { return core_; }
  // The window closes; `cutBySignal`: because a signal came (the run is cut short, not ended).
  void requestClose(int cutBySignal = 0) { core_.requestEnd(cutBySignal); }
  bool finished() const { return finished_.load(); }
  int status() const { return status_; }
  // Whether the game stands in its pause (the band and the title's suffix are shown).
  bool pauseShowing() const { return pauseShowing_.load(); }
  // The picture changed since the main thread last took it.
  std::atomic<bool> pictureDirty{true};
  // The main thread waits for events with nothing else to wake it: a change of the picture
  // must send it the picture event.
  std::atomic<bool> mainAsleep{false};

  // Game thread: runs the program to its end.
  void run(void (*program)());

 private:
  // RealtimeFrontEnd.
  std::int64_t now() override;
  void sleep(std::int64_t deadline) override;
  void wakeUp() override;
  std::uint32_t localTimerTicks() override;
  void pictureChanged() override;
  void playTone(std::int64_t start, std::int64_t length, double hertz) override;
  void cutTones() override;
  void pauseShown(bool paused) override;
  void waitingChanged(KeyWait waiting) override;
  void stepStarted() override;
  void pressTaken(std::int64_t arrivedNanos) override;
  void programEnding(int status) override;

  Speaker* speaker_;
  Trace& trace_;
  RealtimeCore core_;

  // The game thread's sleep, ended by wakeUp() from any thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool kicked_ = false;

  std::atomic<bool> finished_{false};
  std::atomic<int> status_{0};
  std::atomic<bool> pauseShowing_{false};
  std::int64_t startedAt_ = 0;  // game thread
};

}  // namespace vurek
