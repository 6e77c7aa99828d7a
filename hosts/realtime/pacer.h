#pragma once
// Real-time pacing for the hosts that show the game as it runs (the window, the terminal, the
// browser). The console's virtual clock counts what the emulated machine has spent; the pacer
// maps it onto real time at the chosen speed and keeps the machine close to it:
// - ahead: the machine never runs more than kMostAheadNanos ahead of real time, however the
//   threads are scheduled and however often the sleep is woken;
// - behind: when it falls more than kMostBehindNanos behind (the system held it up), it goes on
//   from there instead of rushing to catch up;
// - lag: a sleep that nothing wakes ends kLagNanos behind real time rather than on it, so that
//   the machine runs from kLagNanos behind to kMostAheadNanos ahead between wake-ups (a third of
//   the wake-ups an on-time sleep costs wherever the game only counts); the picture is then
//   drawn at most kLagNanos late and never more than kMostAheadNanos early.
// - steps: a play step starts on time (paceStep). The pacer learns the machine time between
//   step starts, and a sleep ends a little before the next step's foreseen start, so that
//   the lag never delays a step; from a step on until the next one is due it sleeps on time, and
//   when no step came for kStepWatchNanos, or the machine waited for a key, the game is no
//   longer playing and the lag is back. Tones start on time and sleeps do not lag while they
//   sound (toneQueued).
// - counting in play: between two steps the game only counts its delay loop, and nothing is
//   drawn until the next step. Where the machine has only counted (paceCount), a sleep in play
//   lags until the machine has just the time left to count its way to the next step: the pacer
//   measures how fast it counts after each sleep (the slowest of late, with a quarter on top),
//   and until it knows, takes it to count kCountingSpeed times faster than real time. So play
//   costs about two wake-ups a step (this sleep and the step's own) instead of one every
//   kMostAheadNanos + kLagNanos. A key still wakes the sleep at once, and its effect is drawn at
//   once, since the machine is behind.
// The pacer only reads the clock and sleeps through what the host gives it; it has no thread,
// lock or device of its own.
//
// How a host uses it (RealtimeCore, hosts/realtime/core.cpp, is the one that does):
// - programStarting: resync(virtualNanos()).
// - pictureChanged: pace(virtualNanos(), kGlyphSlackNanos): the picture is never drawn ahead
//   of its time by more than the slack.
// - keyLineHidden (a play step starts): paceStep(virtualNanos()) at that checkpoint, so that
//   every step starts on time.
// - After every pace, stop at the checkpoint mayRunNanos / kNanosPerCheckpoint further on (at
//   least the next one) and paceCount there: this keeps the machine within the bound between
//   glyphs. When a pace comes back woken, take the keys that arrived.
// - catchUp: catchUp(virtualNanos()). awaitKey: wait in the host's own way, then
//   resync(virtualNanos()).
// - Tones: toneQueued(start, end), then play at realFor(start), for realLength(length).
// A key that arrives while the game runs must first be announced to the console
// (requestHostCall), so that the next checkpoint takes it, and only then wake the sleep.
#include <cstdint>

namespace vurek {

// The real clock and the way to sleep on it, given by the host.
class RealTime {
 public:
  virtual ~RealTime() = default;
  // Nanoseconds on a steady clock.
  virtual std::int64_t now() = 0;
  // Sleeps until now() >= deadline, or returns earlier when woken (a key arrived, the window is
  // closing). Whatever woke it must be used up by that return (taken into the host's queue, or a
  // flag cleared), so that the next call sleeps again. Returning late is allowed.
  virtual void sleepUntil(std::int64_t deadline) = 0;
};

// Where the host paces the machine: at a changed picture (pace with kGlyphSlackNanos), at the
// end of the machine's allowance (paceCount) or at a play step's start (paceStep).
enum class PaceAt { kGlyph, kCount, kStep };

class Pacer {
 public:
  // The most the machine runs ahead of real time; also the slack allowed at a glyph, so that
  // the picture changes within half a frame of its time.
  static constexpr std::int64_t kMostAheadNanos = 8'000'000;
  static constexpr std::int64_t kGlyphSlackNanos = kMostAheadNanos;
  // The most the machine falls behind real time before it stops trying to catch up.
  static constexpr std::int64_t kMostBehindNanos = 100'000'000;
  // How far behind real time a sleep that nothing wakes ends: about one frame.
  static constexpr std::int64_t kLagNanos = 16'000'000;
  // Machine time after a step start within which another step is looked for.
  static constexpr std::int64_t kStepWatchNanos = 1'000'000'000;
  // How long before a step's foreseen start a lagging sleep ends at the latest (real time).
  static constexpr std::int64_t kStepMarginNanos = 1'000'000;
  // Step starts closer than this are one start paced more than once.
  static constexpr std::int64_t kSameStepNanos = 1'000'000;
  // How many times faster than real time the machine is taken to count, for the lag while it
  // counts in play, until it has been measured.
  static constexpr std::int64_t kCountingSpeed = 4;
  // The least virtual time over which the counting speed is measured.
  static constexpr std::int64_t kCountingSampleNanos = 1'000'000;
  // How long before a step's foreseen start a sleep that lags while the machine counts ends at
  // the latest, on top of the time the counting takes: room for a late wake-up.
  static constexpr std::int64_t kCountingMarginNanos = 4'000'000;

  // `speedPercent` 100 runs the machine at its real pace, 200 twice as fast.
  Pacer(RealTime& clock, int speedPercent);

  // Virtual time `virtualNanos` is now: at the start, and after the machine stood still (while
  // it waited for a key).
  void resync(std::int64_t virtualNanos);

  struct Paced {
    // A wake-up came during the sleep: the host should look at its keys at the next checkpoint.
    bool woken = false;
    // Virtual time the machine may run from here before it must be paced again, so that it
    // stays within kMostAheadNanos of real time.
    std::int64_t mayRunNanos = 0;
  };
  // The machine stands at virtual time `virtualNanos`. Returns at once while it is at most
  // `slack` ahead of real time (or behind); otherwise sleeps until it is kLagNanos behind (less
  // where a play step is due sooner). A wake-up ends the sleep early, but never while the
  // machine is more than kMostAheadNanos ahead.
  Paced pace(std::int64_t virtualNanos, std::int64_t slack);
  // As pace with kMostAheadNanos as slack, where the machine has only counted since the last
  // pace (the picture has not changed); in play the sleep may lag until shortly before the next
  // step.
  Paced paceCount(std::int64_t virtualNanos);
  // A play step starts at `virtualNanos`: as pace with no slack, and the sleep ends on time.
  Paced paceStep(std::int64_t virtualNanos);
  // One of the three, as `at` says.
  Paced paceAt(PaceAt at, std::int64_t virtualNanos);
  // A tone sounds from virtual time `startNanos` to `endNanos`. It starts on time: when the
  // machine lags behind real time, the pace goes on from now. Until it ends, sleeps end on time.
  void toneQueued(std::int64_t startNanos, std::int64_t endNanos);
  // Sleeps until real time has caught up with `virtualNanos` (the machine waits for the
  // speaker); wake-ups do not end it.
  void catchUp(std::int64_t virtualNanos);

  // The real time (RealTime::now) at which virtual time `virtualNanos` falls; for tones.
  std::int64_t realFor(std::int64_t virtualNanos) const {
    return origin_ + realLength(virtualNanos);
  }
  // The real length of a virtual span.
  std::int64_t realLength(std::int64_t virtualNanos) const { return virtualNanos * 100 / speed_; }
  // How far ahead of real time the machine is at `virtualNanos` (negative: behind).
  std::int64_t lead(std::int64_t virtualNanos) { return realFor(virtualNanos) - clock_.now(); }

 private:
  std::int64_t virtualLength(std::int64_t realNanos) const { return realNanos * speed_ / 100; }
  // Checks the bound on falling behind at real time `now`; returns the lead.
  std::int64_t leadAt(std::int64_t virtualNanos, std::int64_t now);
  Paced result(std::int64_t lead, bool woken) const;
  Paced paceWithLag(std::int64_t virtualNanos, std::int64_t slack, std::int64_t lag);
  // How far behind real time a sleep at `virtualNanos` may end; `counting`: see paceCount.
  std::int64_t lagAt(std::int64_t virtualNanos, bool counting) const;
  // The machine stands at `virtualNanos` at real time lastNow_ (just read): measures how fast it
  // counted since its last sleep ended.
  void measureCounting(std::int64_t virtualNanos);

  RealTime& clock_;
  const std::int64_t speed_;
  std::int64_t origin_ = 0;   // the real time of virtual time 0
  std::int64_t lastNow_ = 0;  // the clock's last reading
  bool stepSeen_ = false;
  std::int64_t lastStep_ = 0;  // the virtual time the last play step started
  std::int64_t period_ = 0;    // the virtual time between the last two, or 0 when not known
  std::int64_t toneEnd_ = 0;   // the virtual time the last queued tone ends
  // How far behind real time the machine may be before it counts as held up: the bound, and
  // the lag of the last sleep on top until the machine has caught up.
  std::int64_t mostBehind_ = kMostBehindNanos;
  // Where the machine stood when its last sleep ended (virtual, real), while not yet measured.
  bool measuring_ = false;
  std::int64_t countedFromVirtual_ = 0, countedFromReal_ = 0;
  // Virtual nanoseconds the machine counts in a real one: measured, or 0 while not known.
  double countingSpeed_ = 0;
};

}  // namespace vurek
