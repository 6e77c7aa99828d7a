#pragma once
// Real-time pacing for the hosts that show the game as it runs (the window, the terminal, the
// browser). The console's virtual clock counts what the emulated machine has spent; the pacer
// maps it onto real time at the chosen speed and keeps the machine close to it:
// - ahead: the machine never runs more than kMostAheadNanos ahead of real time, however the
//   threads are scheduled and however often the sleep is woken;
// - behind: when it falls more than kMostBehindNanos behind (the system held it up), it goes on
//   from there instead of rushing to catch up.
// The pacer only reads the clock and sleeps through what the host gives it; it has no thread,
// lock or device of its own.
//
// How a host uses it (the window is the example):
// - programStarting: resync(virtualNanos()).
// - pictureChanged: pace(virtualNanos(), kGlyphSlackNanos): the picture is never drawn ahead
//   of its time by more than the slack.
// - keyLineHidden (a play step starts): pace(virtualNanos()) at that checkpoint, so that every
//   step starts on time.
// - After every pace, stop at the checkpoint mayRunNanos / kNanosPerCheckpoint further on (at
//   least the next one) and pace there again with kMostAheadNanos: this keeps the machine
//   within the bound between glyphs. When a pace comes back woken, take the keys that arrived.
// - catchUp: catchUp(virtualNanos()). awaitKey: wait in the host's own way, then
//   resync(virtualNanos()).
// - Tones: play at realFor(start), for realLength(length).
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

class Pacer {
 public:
  // The most the machine runs ahead of real time; also the slack allowed at a glyph, so that
  // the picture changes within half a frame of its time.
  static constexpr std::int64_t kMostAheadNanos = 8'000'000;
  static constexpr std::int64_t kGlyphSlackNanos = kMostAheadNanos;
  // The most the machine falls behind real time before it stops trying to catch up.
  static constexpr std::int64_t kMostBehindNanos = 100'000'000;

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
  // `slack` ahead of real time (or behind); otherwise sleeps until it is on time. A wake-up ends
  // the sleep early, but never while the machine is more than kMostAheadNanos ahead.
  Paced pace(std::int64_t virtualNanos, std::int64_t slack = 0);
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

  RealTime& clock_;
  const std::int64_t speed_;
  std::int64_t origin_ = 0;   // the real time of virtual time 0
  std::int64_t lastNow_ = 0;  // the clock's last reading
};

}  // namespace vurek
