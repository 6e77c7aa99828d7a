#include "hosts/window/speaker.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "console/clock.h"
#include "console/sound.h"

namespace vurek {
namespace {

constexpr int kRate = 48000;
constexpr double kBeepHertz = static_cast<double>(kTimerHz) / kBeepDivisor;  // 799.7 Hz
constexpr std::int64_t kBeepNanos = kBeepCounts * 1'000'000'000 / kTimerHz;  // 0.247 s

// Renders `seconds` of sound in device-sized buffers, the first sample at real time 0.
std::vector<std::int16_t> renderAll(SquareWaveSynth& synth, double seconds) {
  const int total = static_cast<int>(seconds * kRate);
  std::vector<std::int16_t> samples(total);
  for (int at = 0; at < total; at += 256) {
    const int count = std::min(256, total - at);
    synth.render(samples.data() + at, count, static_cast<std::int64_t>(at) * 1'000'000'000 / kRate);
  }
  return samples;
}

struct Sounding {
  int first = -1, last = -1;  // first and last samples above a tenth of the amplitude
  double hertz = 0;           // from the rising zero crossings between them
  int gaps = 0;               // runs of 5 ms or more of near-silence between them
};

Sounding measure(const std::vector<std::int16_t>& samples) {
  Sounding s;
  const int threshold = static_cast<int>(SquareWaveSynth::kAmplitude * 32767 * 0.1);
  for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
    if (std::abs(samples[i]) > threshold) {
      if (s.first < 0) s.first = i;
      s.last = i;
    }
  }
  if (s.first < 0) return s;
  double firstCrossing = -1, lastCrossing = -1;
  int crossings = 0, quiet = 0;
  for (int i = s.first + 1; i <= s.last; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double at = i - 1 + double(-samples[i - 1]) / (samples[i] - samples[i - 1]);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
    quiet = std::abs(samples[i]) <= threshold ? quiet + 1 : 0;
    if (quiet == kRate / 200) ++s.gaps;
  }
  s.hertz = (crossings - 1) / ((lastCrossing - firstCrossing) / kRate);
  return s;
}

TEST(SquareWaveSynth, OneBeepHasItsPitchAndLength) {
  SquareWaveSynth synth(kRate);
  synth.add(50'000'000, kBeepNanos, kBeepHertz);
  const Sounding s = measure(renderAll(synth, 0.5));
  EXPECT_NEAR(s.first, 0.050 * kRate, 0.001 * kRate);
  EXPECT_NEAR(double(s.last - s.first + 1) / kRate, 0.247, 0.002);
  EXPECT_NEAR(s.hertz, 799.7, 0.3);
  EXPECT_EQ(s.gaps, 0);
  EXPECT_TRUE(synth.silent());
}

TEST(SquareWaveSynth, BackToBackBeepsSoundAsOneUnbrokenTone) {
  SquareWaveSynth synth(kRate);
  synth.add(10'000'000, kBeepNanos, kBeepHertz);
  synth.add(10'000'000 + kBeepNanos, kBeepNanos, kBeepHertz);
  const std::vector<std::int16_t> samples = renderAll(synth, 0.7);
  const Sounding s = measure(samples);
  EXPECT_NEAR(double(s.last - s.first + 1) / kRate, 0.494, 0.002);
  EXPECT_NEAR(s.hertz, 799.7, 0.3);
  EXPECT_EQ(s.gaps, 0);
  // No fade where one beep hands over to the next: the peaks around the joint stay full.
  const int joint = static_cast<int>((0.010 + 0.247) * kRate);
  int peak = 0;
  for (int i = joint - 60; i < joint + 60; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  EXPECT_GT(peak, SquareWaveSynth::kAmplitude * 32767 * 0.9);
}

TEST(SquareWaveSynth, ALateBeepStartsAtOnceAndKeepsItsLength) {
  SquareWaveSynth synth(kRate);
  std::vector<std::int16_t> samples(kRate / 2);
  // The tone was due 100 ms before the device asked for sound.
  synth.add(-100'000'000, kBeepNanos, kBeepHertz);
  for (int at = 0; at < kRate / 2; at += 256) {
    synth.render(samples.data() + at, std::min(256, kRate / 2 - at),
                 static_cast<std::int64_t>(at) * 1'000'000'000 / kRate);
  }
  const Sounding s = measure(samples);
  EXPECT_LE(s.first, 0.002 * kRate);
  EXPECT_NEAR(double(s.last - s.first + 1) / kRate, 0.247, 0.002);
}

TEST(SquareWaveSynth, StartsAndEndsWithoutAStep) {
  SquareWaveSynth synth(kRate);
  synth.add(20'000'000, kBeepNanos, kBeepHertz);
  const std::vector<std::int16_t> samples = renderAll(synth, 0.4);
  // Around the start and the end the wave rises and falls over the fade: no sample jumps from
  // silence to near full amplitude.
  const Sounding s = measure(samples);
  const int full = static_cast<int>(SquareWaveSynth::kAmplitude * 32767);
  for (int i = s.first - 5; i < s.first + 20; ++i) EXPECT_LT(std::abs(int(samples[i])), full * 0.6);
  for (int i = s.last - 20; i < s.last + 5; ++i) EXPECT_LT(std::abs(int(samples[i])), full * 0.6);
}

std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The device: SDL's dummy audio driver, which takes the sound in real time and plays nothing.
class SpeakerOnDummyDevice : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

  // Waits up to `seconds` for the speaker to fall silent.
  static bool fallsSilent(Speaker& speaker, double seconds) {
    const std::int64_t until = steadyNanos() + static_cast<std::int64_t>(seconds * 1e9);
    while (!speaker.silent() && steadyNanos() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return speaker.silent();
  }
};

TEST_F(SpeakerOnDummyDevice, ClosesOnlyWhenSilentAndTellsOfTonesForAClosedDevice) {
  Speaker speaker;
  // Closed: the tone waits, and the caller learns that the device must be opened.
  EXPECT_FALSE(speaker.add(steadyNanos(), 10'000'000, kBeepHertz));
  ASSERT_TRUE(speaker.open());
  EXPECT_FALSE(speaker.closeIfSilent());  // the tone has not played yet
  EXPECT_TRUE(speaker.isOpen());
  ASSERT_TRUE(fallsSilent(speaker, 2.0));
  EXPECT_TRUE(speaker.closeIfSilent());
  EXPECT_FALSE(speaker.isOpen());

  // A tone far ahead keeps the device open.
  ASSERT_TRUE(speaker.open());
  EXPECT_TRUE(speaker.add(steadyNanos() + 60'000'000'000, 10'000'000, kBeepHertz));
  EXPECT_FALSE(speaker.closeIfSilent());
  EXPECT_TRUE(speaker.isOpen());
}

// The game thread adds a short tone whenever the last one has played, while the main thread
// closes the device whenever it is silent and opens it when a tone was added to a closed one.
// No tone may be stranded on a closed device with nobody told to open it.
TEST_F(SpeakerOnDummyDevice, NoToneIsStrandedByAnIdleClose) {
  Speaker speaker;
  ASSERT_TRUE(speaker.open());
  std::atomic<bool> openWanted{false}, done{false};
  std::atomic<int> stranded{0};
  std::thread game([&] {
    std::mt19937 random(7);
    for (int i = 0; i < 100 && stranded == 0; ++i) {
      // Just as the main thread may find the device silent.
      while (!speaker.silent()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 30));
      if (!speaker.add(steadyNanos(), 200'000, kBeepHertz)) openWanted = true;
      const std::int64_t until = steadyNanos() + 200'000'000;
      while (!speaker.silent() && steadyNanos() < until) std::this_thread::yield();
      if (!speaker.silent()) ++stranded;
    }
    done = true;
  });
  while (!done) {
    if (openWanted.exchange(false)) {
      EXPECT_TRUE(speaker.open());
    } else {
      speaker.closeIfSilent();
    }
  }
  game.join();
  EXPECT_EQ(stranded, 0);
}

}  // namespace
}  // namespace vurek
