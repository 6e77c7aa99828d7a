/*
 * Plays queued tones as a square wave through an SDL audio device. Speaker::add() queues a tone in
 * the synthesiser, and SDL's audio thread fetches samples through callback(), which calls
 * render(). Speaker's mutex guards the synthesiser, which has no lock of its own. Tones are timed
 * on two scales, sample indices and steady clock nanoseconds, so that one can join the next
 * without a gap.
 */
#include "hosts/window/speaker.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "hosts/realtime/common.h"

namespace vurek {

namespace {

constexpr std::int64_t kFollowOnNanos = 2'000'000;  // a tone this close to the last one's end
                                                    // continues it without a break

// The band-limited step's correction near a jump of the square wave (polynomial form).
double stepCorrection(double t, double dt) {
  // `t` is the part of a period since the jump and `dt` the part one sample covers. Right at a
  // rise the correction is -1, which brings the wave's 1 down to 0, the middle of the jump; it
  // fades to 0 by t = dt.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  // The sample before the jump gets the mirror image, rising from 0 to nearly 1.
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

void SquareWaveSynth::add(std::int64_t startNanos, std::int64_t lengthNanos, double hertz) {
  waiting_.push_back({startNanos, lengthNanos, hertz});
}

void SquareWaveSynth::clear() {
  waiting_.clear();
  playing_ = false;
}

bool SquareWaveSynth::followsOn(const Waiting& next) const {
  // With the last end at 100 ms, a tone for 101.5 ms follows on and one for 103 ms does not. A
  // start before that end counts too.
  return next.startNanos <= lastEndNanos_ + kFollowOnNanos;
}

void SquareWaveSynth::startNext(std::int64_t sample, std::int64_t nowNanos, int offset) {
  const Waiting tone = waiting_.front();
  waiting_.pop_front();
  // The sample must match as well: if even one silent sample lay between, the tone needs its
  // fade-in.
  const bool continuing = followsOn(tone) && lastEnd_ == sample;
  playing_ = true;
  hertz_ = tone.hertz;
  toneStart_ = sample;
  // At 48000 Hz a tone of 10 ms takes 480 samples; a length of 0 still gets one, so toneEnd_ lies
  // after toneStart_.
  toneEnd_ = sample + std::max<std::int64_t>(1, std::llround(static_cast<double>(tone.lengthNanos) *
                                                             sampleRate_ / 1e9));
  // Its end in real time, for the tone after it.
  const std::int64_t startedAt =
      std::max<std::int64_t>(tone.startNanos, nowNanos + offset * 1'000'000'000LL / sampleRate_);
  // A continuing tone counts from the last one's end in nanoseconds, so rounding to samples does
  // not add up over a tune. A late tone counts from now: 50 ms begun at 120 ms ends at 170 ms.
  toneEndNanos_ = (continuing ? lastEndNanos_ : startedAt) + tone.lengthNanos;
  fadeIn_ = !continuing;
}

void SquareWaveSynth::render(std::int16_t* out, int count, std::int64_t nowNanos) {
  const double fadeSamples = kFadeSeconds * sampleRate_;
  for (int i = 0; i < count; ++i) {
    const std::int64_t sample = sampleClock_ + i;
    if (!playing_ && !waiting_.empty()) {
      const Waiting& next = waiting_.front();
      const bool due = next.startNanos <= nowNanos + i * 1'000'000'000LL / sampleRate_;
      if ((followsOn(next) && lastEnd_ == sample) || due) startNext(sample, nowNanos, i);
    }
    double value = 0;
    const double dt = hertz_ / sampleRate_;
    if (playing_) {
      value = phase_ < 0.5 ? 1.0 : -1.0;
      value += stepCorrection(phase_, dt);
      // The wave falls half a period after it rises, so the same correction is subtracted with the
      // phase shifted by a half.
      value -= stepCorrection(std::fmod(phase_ + 0.5, 1.0), dt);
      double gain = 1.0;
      const double intoTone = static_cast<double>(sample - toneStart_) + 0.5;
      const double leftInTone = static_cast<double>(toneEnd_ - sample) - 0.5;
      if (fadeIn_ && intoTone < fadeSamples) {
        // The gain climbs along half a cosine, over 96 samples at 48000 Hz.
        gain = 0.5 - 0.5 * std::cos(M_PI * intoTone / fadeSamples);
      }
      const bool nextFollows =
          !waiting_.empty() && waiting_.front().startNanos <= toneEndNanos_ + kFollowOnNanos;
      // The fade-out is left out only if the next tone is already queued by now.
      if (!nextFollows && leftInTone < fadeSamples) {
        gain = std::min(gain, 0.5 - 0.5 * std::cos(M_PI * std::max(0.0, leftInTone) / fadeSamples));
      }
      value *= gain * kAmplitude;
      // toneEnd_ is exclusive: a tone from 1000 to 1480 stops after sample 1479, and the next
      // pass, at 1480, finds lastEnd_ equal to its sample.
      if (sample + 1 >= toneEnd_) {
        playing_ = false;
        lastEnd_ = toneEnd_;
        lastEndNanos_ = toneEndNanos_;
      }
    }
    phase_ += dt;
    if (phase_ >= 1.0) phase_ -= 1.0;
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
  }
  sampleClock_ += count;
}

bool Speaker::open() {
  if (device_) return true;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 256;  // about 5 ms a buffer
  want.callback = &Speaker::callback;
  want.userdata = this;
  SDL_AudioSpec got{};
  // A device opens paused: the callback does not run before it is unpaused below.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    unavailable_ = true;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    // SDL may change only the rate here, so the callback can count on 16-bit mono.
    synth_.setSampleRate(got.freq);
    device_ = device;
  }
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void Speaker::closeDevice(std::uint32_t device) {
  // Outside the lock: closing waits for the callback, which takes it.
  if (device) SDL_CloseAudioDevice(device);
}

void Speaker::close() {
  std::uint32_t device = 0;
  {
    std::lock_guard lock(mutex_);
    // The exchange hands the device to one caller only, so it is closed once.
    device = device_.exchange(0);
  }
  closeDevice(device);
}

bool Speaker::closeIfSilent() {
  std::uint32_t device = 0;
  {
    std::lock_guard lock(mutex_);
    // The test and the exchange share one lock, so no tone can slip in between. With no device
    // open and no tones the result is true as well.
    if (!synth_.silent()) return false;
    device = device_.exchange(0);
  }
  closeDevice(device);
  return true;
}

bool Speaker::add(std::int64_t startNanos, std::int64_t lengthNanos, double hertz) {
  std::lock_guard lock(mutex_);
  synth_.add(startNanos, lengthNanos, hertz);
  return device_ != 0;
}

void Speaker::clear() {
  std::lock_guard lock(mutex_);
  synth_.clear();
}

bool Speaker::silent() {
  std::lock_guard lock(mutex_);
  return synth_.silent();
}

void Speaker::callback(void* self, std::uint8_t* stream, int bytes) {
  auto* speaker = static_cast<Speaker*>(self);
  // The clock is read before the lock, so that waiting for the lock does not shift the tones.
  const std::int64_t now = steadyNowNanos();
  std::lock_guard lock(speaker->mutex_);
  if (speaker->device_ == 0) {
    // Closing: the tones stay for the device that opens next.
    std::fill(stream, stream + bytes, std::uint8_t{0});
    return;
  }
  speaker->synth_.render(reinterpret_cast<std::int16_t*>(stream),
                         bytes / static_cast<int>(sizeof(std::int16_t)), now);
}

}  // namespace vurek
