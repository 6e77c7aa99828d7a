#pragma once
// The PC speaker on the sound device: the queued tones as a square wave, phase-continuous from
// one tone to the next and faded in and out over a few milliseconds so that no tone clicks.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vurek {

// Turns the tones into samples; no device of its own, so that it can be tested offline.
class SquareWaveSynth {
 public:
  explicit SquareWaveSynth(int sampleRate) : sampleRate_(sampleRate) {}
  // The device's rate; the tones waiting stay.
  void setSampleRate(int sampleRate) { sampleRate_ = sampleRate; }

  // A tone at real time `startNanos` (steady clock) of `lengthNanos` at `hertz`. Tones follow
  // each other in the order added; a tone that should already have started starts at once and
  // keeps its length.
  void add(std::int64_t startNanos, std::int64_t lengthNanos, double hertz);
  // The next `count` mono samples; the first of them sounds at real time `nowNanos`.
  void render(std::int16_t* out, int count, std::int64_t nowNanos);
  // No tone sounding or waiting.
  bool silent() const { return !playing_ && waiting_.empty(); }
  void clear();

  static constexpr double kAmplitude = 0.25;  // of full scale: a moderate volume
  static constexpr double kFadeSeconds = 0.002;

 private:
  struct Waiting {
    std::int64_t startNanos;
    std::int64_t lengthNanos;
    double hertz;
  };
  bool followsOn(const Waiting& next) const;
  void startNext(std::int64_t sample, std::int64_t nowNanos, int offset);

  int sampleRate_;
  std::deque<Waiting> waiting_;
  std::int64_t sampleClock_ = 0;  // index of the next sample rendered
  bool playing_ = false;
  double hertz_ = 0;
  std::int64_t toneStart_ = 0, toneEnd_ = 0;  // sample indices
  std::int64_t toneEndNanos_ = 0;
  bool fadeIn_ = false;
  double phase_ = 0;  // 0 <= phase < 1, runs on through silence and from tone to tone
  std::int64_t lastEnd_ = INT64_MIN / 2;  // sample index where the last tone ended
  std::int64_t lastEndNanos_ = INT64_MIN / 2;
};

// The sound device playing the synthesiser. Opening may fail (no device): then it stays silent.
// The main thread opens and closes it; any thread adds tones. Adding a tone and closing the
// device when it is silent exclude each other: a tone is either added to an open device, which
// then stays open until the tone has played, or reported as added to a closed one.
class Speaker {
 public:
  ~Speaker() { close(); }
  // Opens the device (SDL's audio subsystem must be up); false when there is none.
  bool open();
  void close();
  bool isOpen() const { return device_ != 0; }
  // Whether opening failed once already (there is no device to play on).
  bool unavailable() const { return unavailable_; }
  // Any thread. Returns whether the device is open to play it; if not, the tone waits for
  // open().
  bool add(std::int64_t startNanos, std::int64_t lengthNanos, double hertz);
  bool silent();
  // Any thread: drops the tones sounding and waiting.
  void clear();
  // Closes the device if no tone is sounding or waiting; returns whether it closed.
  bool closeIfSilent();

 private:
  static void callback(void* self, std::uint8_t* stream, int bytes);
  void closeDevice(std::uint32_t device);

  std::mutex mutex_;
  SquareWaveSynth synth_{48000};
  // Written under mutex_; 0 while closed or closing.
  std::atomic<std::uint32_t> device_{0};
  bool unavailable_ = false;
};

}  // namespace vurek
