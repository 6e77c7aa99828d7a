#include "hosts/realtime/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace vurek {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kLag = Pacer::kLagNanos;

// A clock that moves only when told to or when slept on. Wake-ups are scheduled at given
// times and act like a flag the host raises: a sleep returns at the first one before its
// deadline (at once if one came before it slept), which lowers the flag. `lateBy` makes every
// sleep that reaches its deadline return that much late.
class FakeTime final : public RealTime {
 public:
  std::int64_t now() override { return now_; }
  void sleepUntil(std::int64_t deadline) override {
    deadlines.push_back(deadline);
    if (!wakes.empty() && wakes.front() < deadline) {
      now_ = std::max(now_, wakes.front());
      while (!wakes.empty() && wakes.front() <= now_) wakes.pop_front();
      return;
    }
    now_ = std::max(now_, deadline + lateBy);
  }
  void spend(std::int64_t nanos) { now_ += nanos; }

  std::int64_t now_ = 5 * kMs;
  std::int64_t lateBy = 0;
  std::deque<std::int64_t> wakes;  // in order
  std::vector<std::int64_t> deadlines;
};

TEST(Pacer, MapsVirtualTimeOntoRealTimeAtTheChosenSpeed) {
  struct Case {
    int speed;
    std::int64_t realFor40;  // the real length of 40 ms of virtual time
  };
  for (const Case c : {Case{100, 40 * kMs}, Case{200, 20 * kMs}, Case{50, 80 * kMs}}) {
    SCOPED_TRACE(c.speed);
    FakeTime time;
    Pacer pacer(time, c.speed);
    pacer.resync(10 * kMs);  // virtual 10 ms is real 5 ms
    EXPECT_EQ(pacer.realFor(50 * kMs), 5 * kMs + c.realFor40);
    EXPECT_EQ(pacer.realLength(40 * kMs), c.realFor40);
    // A step start is paced on time.
    const Pacer::Paced paced = pacer.paceStep(50 * kMs);
    EXPECT_FALSE(paced.woken);
    EXPECT_EQ(time.now(), 5 * kMs + c.realFor40);
    EXPECT_EQ(time.deadlines.size(), 1u);
    // On time: the machine may run the bound's worth, in its own time.
    EXPECT_EQ(paced.mayRunNanos, Pacer::kMostAheadNanos * c.speed / 100);
  }
}

TEST(Pacer, SleepsOnlyBeyondTheSlackAndThenUntilTheLagBehind) {
  struct Case {
    std::int64_t lead, slack;
    bool sleeps;
    std::int64_t mayRun;
  };
  const Case cases[] = {
      {0, 0, false, 8 * kMs},
      {3 * kMs, 0, true, 8 * kMs + kLag},
      {5 * kMs, 8 * kMs, false, 3 * kMs},
      {8 * kMs, 8 * kMs, false, 0},
      {9 * kMs, 8 * kMs, true, 8 * kMs + kLag},
      {30 * kMs, 8 * kMs, true, 8 * kMs + kLag},
      {-20 * kMs, 0, false, 28 * kMs},             // behind: it runs on to catch up
      {12 * kMs, 50 * kMs, true, 8 * kMs + kLag},  // the slack is never more than the bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lead " << c.lead << " slack " << c.slack);
    FakeTime time;
    Pacer pacer(time, 100);
    pacer.resync(0);
    const std::int64_t start = time.now();
    const Pacer::Paced paced = pacer.pace(c.lead, c.slack);
    EXPECT_EQ(!time.deadlines.empty(), c.sleeps);
    EXPECT_EQ(time.now(), c.sleeps ? start + c.lead + kLag : start);
    EXPECT_EQ(paced.mayRunNanos, c.mayRun);
  }
}

TEST(Pacer, FallsBehindAtMostTheBound) {
  FakeTime time;
  Pacer pacer(time, 100);
  pacer.resync(0);
  const std::int64_t start = time.now();

  // A wake-up that comes late: the machine runs on to make up for it.
  time.lateBy = 30 * kMs;
  Pacer::Paced paced = pacer.pace(20 * kMs, 0);
  EXPECT_EQ(time.now(), start + 50 * kMs + kLag);
  EXPECT_FALSE(paced.woken);
  EXPECT_EQ(paced.mayRunNanos, 38 * kMs + kLag);
  EXPECT_EQ(pacer.realFor(20 * kMs), start + 20 * kMs);

  // Far too late: the pace goes on from when it woke.
  time.lateBy = 400 * kMs;
  paced = pacer.pace(100 * kMs, 0);
  EXPECT_EQ(time.now(), start + 100 * kMs + kLag + 400 * kMs);
  EXPECT_EQ(pacer.realFor(100 * kMs), time.now());
  EXPECT_EQ(paced.mayRunNanos, 8 * kMs);

  // Held up between two paces (no sleep at all): the same.
  time.lateBy = 0;
  time.spend(kMs * 1000);
  paced = pacer.pace(101 * kMs, 0);
  EXPECT_EQ(time.deadlines.size(), 2u);
  EXPECT_EQ(pacer.realFor(101 * kMs), time.now());
  EXPECT_EQ(pacer.pace(105 * kMs, 0).mayRunNanos, 8 * kMs + kLag);
  EXPECT_EQ(time.now(), pacer.realFor(105 * kMs) + kLag);
}

TEST(Pacer, AWakeUpEndsTheSleepOnlyWithinTheBound) {
  struct Case {
    std::int64_t wakeAt;  // real time of the wake-up, from the start
    std::int64_t returnsAt;
    std::int64_t mayRun;
    std::size_t sleeps;
    bool woken;
  };
  // The machine is 50 ms ahead and sleeps, until 66 ms (the lag behind).
  const Case cases[] = {
      {45 * kMs, 45 * kMs, 3 * kMs, 1, true},    // 5 ms ahead: it goes on at once
      {42 * kMs, 42 * kMs, 0, 1, true},          // exactly the bound
      {10 * kMs, 42 * kMs, 0, 2, true},          // 40 ms ahead: sleeps on until within the bound
      {-1 * kMs, 42 * kMs, 0, 2, true},          // woken before it slept (a press came first)
      {60 * kMs, 60 * kMs, 18 * kMs, 1, true},   // within the lag: a key still ends the sleep
      {70 * kMs, 66 * kMs, 24 * kMs, 1, false},  // after the deadline: no effect
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wakeAt);
    FakeTime time;
    Pacer pacer(time, 100);
    pacer.resync(0);
    const std::int64_t start = time.now();
    time.wakes.push_back(start + c.wakeAt);
    const Pacer::Paced paced = pacer.pace(50 * kMs, 0);
    EXPECT_EQ(time.now() - start, c.returnsAt);
    EXPECT_EQ(paced.woken, c.woken);
    EXPECT_EQ(paced.mayRunNanos, c.mayRun);
    EXPECT_EQ(time.deadlines.size(), c.sleeps);
  }
}

TEST(Pacer, CatchUpSleepsThroughWakeUpsAndResyncForgetsTheWait) {
  FakeTime time;
  Pacer pacer(time, 100);
  pacer.resync(0);
  const std::int64_t start = time.now();
  time.wakes = {start + 10 * kMs, start + 11 * kMs};
  pacer.catchUp(100 * kMs);
  EXPECT_EQ(time.now(), start + 100 * kMs);
  EXPECT_EQ(time.deadlines.size(), 3u);
  pacer.catchUp(90 * kMs);  // already there
  EXPECT_EQ(time.deadlines.size(), 3u);

  // The machine stood still for 5 s waiting for a key: the pace goes on from then.
  time.spend(5000 * kMs);
  pacer.resync(100 * kMs);
  EXPECT_EQ(pacer.realFor(100 * kMs), time.now());
  pacer.pace(104 * kMs, 0);
  EXPECT_EQ(time.now(), start + 5104 * kMs + kLag);
}

// The title screen as the window runs it: glyphs of 0.4 ms of machine time, each paced with the
// glyph's slack, and between them checkpoints, with a host stop where the pacer's allowance runs
// out. Presses wake the sleep at random, sometimes in storms; the host
// takes a press only at its next stop. However they come, the machine is never further ahead
// than the bound at a checkpoint and never further behind than the lag; with no presses it
// sleeps about once per bound and lag's worth of time, not once per glyph.
TEST(Pacer, NeverRunsAheadOfTheBoundWhateverWakesItUp) {
  constexpr std::int64_t kGlyph = 400'000, kCheckpoint = 1'850, kRun = 3000 * kMs;
  for (const unsigned seed : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    FakeTime time;
    const std::int64_t start = time.now();
    for (std::int64_t at = 0; seed != 0 && at < kRun;) {
      at += std::uniform_int_distribution<std::int64_t>(0, 20 * kMs)(random);
      const bool storm = random() % 8 == 0;  // one wake-up every 50 us for 100 ms
      for (int i = 0; i < (storm ? 2000 : 1); ++i) time.wakes.push_back(start + at + i * 50'000);
      if (storm) at += 100 * kMs;
    }
    Pacer pacer(time, 100);
    pacer.resync(0);
    std::int64_t checkpoints = 0, uncounted = 0, mostAhead = 0, leastAhead = 0;
    auto machine = [&] { return checkpoints * kCheckpoint + uncounted; };
    auto stopIn = [&](const Pacer::Paced& paced) {
      return checkpoints + std::max<std::int64_t>(1, paced.mayRunNanos / kCheckpoint);
    };
    std::int64_t stopAt = stopIn(Pacer::Paced{false, Pacer::kMostAheadNanos});
    while (machine() < kRun) {
      for (int i = 0; i < 6; ++i) {  // the steps around a glyph
        ++checkpoints;
        time.spend(100);  // what the real processor spends on one
        const std::int64_t lead = pacer.realFor(machine()) - time.now();
        mostAhead = std::max(mostAhead, lead);
        leastAhead = std::min(leastAhead, lead);
        if (checkpoints >= stopAt) stopAt = stopIn(pacer.pace(machine(), Pacer::kMostAheadNanos));
      }
      uncounted += kGlyph;
      time.spend(2'000);
      stopAt = std::min(stopAt, stopIn(pacer.pace(machine(), Pacer::kGlyphSlackNanos)));
    }
    // A wake-up may let it go on at the bound itself, and the host stops one step later.
    EXPECT_LE(mostAhead, Pacer::kMostAheadNanos + kCheckpoint);
    EXPECT_GE(mostAhead, Pacer::kMostAheadNanos * 9 / 10);  // it does use the allowance
    EXPECT_GE(leastAhead, -kLag - kMs);
    if (seed == 0) {
      EXPECT_LE(leastAhead, -kLag * 9 / 10);  // with no presses it does lag
      EXPECT_GT(time.deadlines.size(), kRun / (Pacer::kMostAheadNanos + kLag) * 9 / 10);
      EXPECT_LT(time.deadlines.size(), kRun / (Pacer::kMostAheadNanos + kLag) * 11 / 10);
    }
  }
}

// Play as the hosts run it: the game counts checkpoints between steps, the host stops where the
// pacer's allowance ends and paces there with paceCount, and every step start is paced with
// paceStep (twice at one start when a key is taken there first). Once the period is known every
// step starts on time, also on a machine that counts only four times faster than real time or
// gets busy during play, although the sleeps between lag: about two sleeps a step, the lagging
// one and the step's own. When play ends (no step for a while) the lag is back.
TEST(Pacer, PlayStepsStartOnTimeAfterTheirPeriodIsLearned) {
  constexpr std::int64_t kCheckpoint = 1'850;
  struct Case {
    std::int64_t period;
    std::int64_t cost;       // real nanoseconds one checkpoint costs
    std::int64_t costLater;  // from step 20 on: the machine gets busy
    double mostSleepsPerStep;
  };
  const Case cases[] = {
      {20 * kMs, 5, 5, 2.1},      {37 * kMs, 5, 5, 2.1},      {110 * kMs, 5, 5, 2.1},
      {185 * kMs, 5, 5, 2.1},     {333 * kMs, 5, 5, 2.1},     {900 * kMs, 5, 5, 2.1},
      {185 * kMs, 100, 100, 3.1}, {185 * kMs, 460, 460, 3.1}, {333 * kMs, 460, 460, 3.1},
      {185 * kMs, 5, 400, 3.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "period " << c.period << " cost " << c.cost << " then " << c.costLater);
    FakeTime time;
    Pacer pacer(time, 100);
    pacer.resync(0);
    std::int64_t checkpoints = 0, stopAt = 1;
    auto machine = [&] { return checkpoints * kCheckpoint; };
    auto stopIn = [&](const Pacer::Paced& paced) {
      return checkpoints + std::max<std::int64_t>(1, paced.mayRunNanos / kCheckpoint);
    };
    std::vector<std::int64_t> late;  // how late each step started
    std::int64_t leastAhead = 0, mostAhead = 0;
    std::size_t sleepsBefore = 0;
    const std::int64_t steps = 40, perStep = c.period / kCheckpoint;
    for (std::int64_t step = 0; step < steps; ++step) {
      if (step == 2) sleepsBefore = time.deadlines.size();
      for (std::int64_t i = 0; i < perStep; ++i) {
        ++checkpoints;
        time.spend(step < 20 ? c.cost : c.costLater);
        const std::int64_t lead = pacer.realFor(machine()) - time.now();
        leastAhead = std::min(leastAhead, lead);
        mostAhead = std::max(mostAhead, lead);
        if (checkpoints >= stopAt) stopAt = stopIn(pacer.paceCount(machine()));
      }
      ++checkpoints;  // the step's start
      time.spend(c.cost);
      stopAt = stopIn(pacer.paceStep(machine()));
      if (step % 5 == 0) stopAt = stopIn(pacer.paceStep(machine()));
      late.push_back(time.now() - pacer.realFor(machine()));
    }
    // The first step is the first seen; the second starts on time while the period is not known
    // yet, and so does every later one.
    // The counting speed is measured again after every sleep: when the machine gets busy the
    // steps still start on time.
    for (std::size_t i = 1; i < late.size(); ++i) EXPECT_EQ(late[i], 0) << i;
    EXPECT_LE(mostAhead, Pacer::kMostAheadNanos + kCheckpoint);
    // The lag is at most three quarters of a period, and it is used where the period is long.
    EXPECT_GE(leastAhead, -c.period);
    if (c.period > 2 * (Pacer::kMostAheadNanos + kLag)) {
      EXPECT_LE(leastAhead, -c.period / 2);
    }
    const double sleepsPerStep =
        static_cast<double>(time.deadlines.size() - sleepsBefore) / (steps - 2);
    EXPECT_LE(sleepsPerStep, c.mostSleepsPerStep);

    // Play is over: the machine counts on with no step. Until the next step would have come it
    // still lags long; then it sleeps on time (one sleep per bound) while it watches for a step,
    // and when none came for the watch's length the lag is back (one sleep per bound and lag).
    const std::int64_t lastStep = machine();
    auto countOn = [&](std::int64_t until) {
      const std::size_t before = time.deadlines.size();
      while (machine() < until) {
        ++checkpoints;
        time.spend(c.cost);
        if (checkpoints >= stopAt) stopAt = stopIn(pacer.paceCount(machine()));
      }
      return static_cast<double>(time.deadlines.size() - before);
    };
    countOn(lastStep + c.period);
    // The machine gains on real time only at the speed it counts beyond it.
    const double gain = 1.0 - static_cast<double>(c.cost) / kCheckpoint;
    const double watching = gain * static_cast<double>(Pacer::kStepWatchNanos - c.period) /
                            static_cast<double>(Pacer::kMostAheadNanos);
    EXPECT_NEAR(countOn(lastStep + Pacer::kStepWatchNanos), watching, watching / 10 + 2);
    const double lagging = gain * 1000.0 * kMs / static_cast<double>(Pacer::kMostAheadNanos + kLag);
    EXPECT_NEAR(countOn(lastStep + Pacer::kStepWatchNanos + 1000 * kMs), lagging, lagging / 10 + 2);
  }
}

// In play the long lag is only for counting: a glyph's sleep lags no more than kLagNanos, and once
// the machine has waited for a key (resync) play is over and counting lags kLagNanos too. A key
// wakes a long sleep at once.
TEST(Pacer, OnlyCountingInPlayLagsLong) {
  constexpr std::int64_t kPeriod = 200 * kMs;
  auto playing = [](FakeTime& time, Pacer& pacer) {
    pacer.resync(0);
    pacer.paceStep(0);
    pacer.paceStep(kPeriod);  // the period is known from here
    return time.now();
  };
  {
    FakeTime time;
    Pacer pacer(time, 100);
    const std::int64_t start = playing(time, pacer);
    pacer.paceCount(kPeriod + 10 * kMs);
    // Until it has been measured, the machine is taken to count kCountingSpeed times faster
    // than real time, with a quarter more.
    const std::int64_t counting = 190 * kMs / Pacer::kCountingSpeed;
    EXPECT_EQ(time.now(), start + 10 * kMs +
                              (190 * kMs - counting - counting / 4 - Pacer::kCountingMarginNanos));
  }
  {
    FakeTime time;
    Pacer pacer(time, 100);
    const std::int64_t start = playing(time, pacer);
    pacer.pace(kPeriod + 10 * kMs, Pacer::kGlyphSlackNanos);
    EXPECT_EQ(time.now(), start + 10 * kMs + kLag);
  }
  {
    FakeTime time;
    Pacer pacer(time, 100);
    playing(time, pacer);
    pacer.resync(kPeriod);
    const std::int64_t start = time.now();
    pacer.paceCount(kPeriod + 10 * kMs);
    EXPECT_EQ(time.now(), start + 10 * kMs + kLag);
  }
  {
    FakeTime time;
    Pacer pacer(time, 100);
    const std::int64_t start = playing(time, pacer);
    time.wakes.push_back(start + 30 * kMs);
    const Pacer::Paced paced = pacer.paceCount(kPeriod + 10 * kMs);
    EXPECT_TRUE(paced.woken);
    EXPECT_EQ(time.now(), start + 30 * kMs);
  }
}

// A tone queued while the machine lags starts on time from then on, and sleeps do not lag
// until it has ended.
TEST(Pacer, ATonesStartIsOnTimeAndNoSleepLagsWhileItSounds) {
  FakeTime time;
  Pacer pacer(time, 100);
  pacer.resync(0);
  const std::int64_t start = time.now();
  pacer.pace(20 * kMs, 0);  // sleeps into the lag
  ASSERT_EQ(time.now(), start + 20 * kMs + kLag);
  pacer.toneQueued(21 * kMs, 121 * kMs);
  EXPECT_EQ(pacer.realFor(21 * kMs), time.now());
  pacer.catchUp(121 * kMs);  // the machine waits for the speaker: the tone's whole length
  EXPECT_EQ(time.now(), start + 20 * kMs + kLag + 100 * kMs);
  pacer.pace(60 * kMs, 0);  // nothing to do with the tone (it is in the past): no change
  EXPECT_EQ(pacer.realFor(121 * kMs), time.now());
  pacer.toneQueued(150 * kMs, 250 * kMs);  // ahead of real time: on time already
  EXPECT_EQ(pacer.realFor(121 * kMs), time.now());
  pacer.pace(140 * kMs, 0);
  EXPECT_EQ(time.now(), pacer.realFor(140 * kMs));  // on time while the tone sounds
  pacer.pace(260 * kMs, 0);
  EXPECT_EQ(time.now(), pacer.realFor(260 * kMs) + kLag);  // and lagging again after it
}

}  // namespace
}  // namespace vurek
