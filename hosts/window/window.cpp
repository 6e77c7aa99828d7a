#include "hosts/window/window.h"

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "hosts/window/keys.h"
#include "hosts/window/presenter.h"
#include "hosts/window/scriptio.h"
#include "hosts/window/speaker.h"

namespace vurek {

namespace {

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How far the game thread may run ahead of real time: between checkpoints that nothing can see
// (a key that comes wakes it at once and its handler runs, then the sleep goes on), and at a
// glyph (half a frame). A step starts exactly on time. Longer sleeps mean fewer wake-ups.
constexpr std::int64_t kSliceNanos = 100'000'000;
constexpr std::int64_t kGlyphSlackNanos = 8'000'000;
constexpr std::int64_t kMostBehindNanos = 100'000'000;
// The keyboard's typematic repeat at its power-on setting.
constexpr std::int64_t kRepeatDelayNanos = 500'000'000;
constexpr auto kRepeatPeriodNanos = static_cast<std::int64_t>(1e9 / 10.9);  // 10.9 a second
// A sound device left silent this long is closed (its thread costs time even when silent).
constexpr std::int64_t kSpeakerIdleNanos = 5'000'000'000;

// The timer ticks since midnight from the local time of day, in whole ticks.
std::uint32_t ticksOfLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               std::clamp(fraction, 0.0, 0.999);
  return static_cast<std::uint32_t>(std::floor(sinceMidnight * kTimerTicksPerSecond));
}

// Timings for the benchmarks, kept in memory and written at the end.
class Trace {
 public:
  bool on() const { return on_; }
  void start(const std::string& file) {
    file_ = file;
    on_ = !file.empty();
  }
  void add(std::string line) {
    if (!on_) return;
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  void write() {
    if (!on_) return;
    std::ofstream out(file_);
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) out << line << "\n";
  }

 private:
  bool on_ = false;
  std::string file_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct ArrivedPress {
  KeyPress press;
  std::int64_t arrivedNanos;
};

// The console's host in the window. The game thread runs the console and calls it; the main
// thread hands it key presses and the window's closing.
class WindowHost final : public Host {
 public:
  WindowHost(const WindowOptions& options, Speaker* speaker, Trace& trace,
             std::vector<ScriptCommand> script)
      : options_(options),
        speaker_(speaker),
        trace_(trace),
        script_(std::move(script)),
        realPerVirtual_(100.0 / options.speedPercent),
        sliceCheckpoints_(std::max<std::int64_t>(
            1, kSliceNanos * options.speedPercent / 100 / kNanosPerCheckpoint)) {}

  // Main thread.
  void press(const KeyPress& press) {
    {
      std::lock_guard lock(mutex_);
      arrived_.push_back({press, nowNanos()});
    }
    wake_.notify_one();
    requestHostCall();
  }
  void requestClose() {
    {
      std::lock_guard lock(mutex_);
      closeRequested_ = true;
    }
    wake_.notify_one();
    requestHostCall();
  }
  bool finished() const { return finished_.load(); }
  int status() const { return status_; }
  // The picture changed since the main thread last took it.
  std::atomic<bool> pictureDirty{true};

  // Game thread.
  void run(void (*program)()) {
    pthread_setname_np(pthread_self(), "vurek-game");
    status_ = runProgram(*this, program);
    if (trace_.on()) {
      timespec cpu{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
      trace_.add("game_thread_cpu_ns " +
                 std::to_string(cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec));
    }
    finished_ = true;
    pushEvent(endedEvent);
  }

  static inline std::uint32_t pictureEvent = 0, endedEvent = 0, soundEvent = 0;

  void programStarting() override {
    ticks_ = ticksOfLocalTime();
    for (const ScriptCommand& command : script_) {
      if (command.kind == ScriptCommand::kTicks)
        ticks_ = static_cast<std::uint32_t>(command.number);
    }
    if (!options_.recordFile.empty() && !recorder_.open(options_.recordFile, ticks_)) {
      std::fprintf(stderr, "vurek: cannot write the record of the run to %s\n",
                   options_.recordFile.c_str());
    }
    origin_ = nowNanos();
    replaying_ = !script_.empty();
    if (replaying_) advanceScript(false);
    scheduleStop();
  }

  void atCheckpoint() override {
    const bool caughtUp = pace(0, true);
    if (closing()) endAfterClose();
    takeArrivedPresses(false);
    if (replaying_ && scriptCommandDone()) advanceScript(false);
    scheduleStop();
    if (!caughtUp) {
      // A key woke the machine while it was ahead: its handler runs now, at this checkpoint,
      // and the wait goes on at the next one.
      stopAtCheckpoint(0);
    } else if (stepStarting_) {
      stepStarting_ = false;
      if (trace_.on()) {
        trace_.add("step " + std::to_string(nowNanos() - origin_) + " " +
                   std::to_string(virtualNanos()));
      }
    }
  }

  void awaitKey() override {
    if (replaying_) {
      // The script's "idle" ends here, and so does a "wait" for a text that stands: no
      // checkpoint comes. The game asks again when the keys gave nothing.
      if (mode_ == Mode::kIdle || (mode_ == Mode::kWait && screenShows(waitText_))) {
        return advanceScript(true);
      }
      std::fprintf(stderr,
                   "vurek: the replayed script runs on while the game waits for a key; the "
                   "keyboard is yours from here\n");
      replaying_ = false;
      mode_ = Mode::kDone;
    }
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closeRequested_ || (!replaying_ && !arrived_.empty()); });
    }
    if (closing()) endAfterClose();
    takeArrivedPresses(true);
    // The machine stood still while it waited: the pace goes on from now.
    origin_ = nowNanos() - static_cast<std::int64_t>(virtualNanos() * realPerVirtual_);
  }

  std::uint32_t timerTicksSinceMidnight() override { return ticks_; }

  void pollFoundNothing() override {
    if (replaying_ && mode_ == Mode::kIdle) {
      idleReached_ = true;
      stopAtCheckpoint(0);
    }
  }

  void keyLineHidden() override {
    // A play step starts at its checkpoint right after this, on time.
    stepStarting_ = true;
    stopAtCheckpoint(0);
    if (replaying_ && mode_ == Mode::kSteps && stepsLeft_ > 0 && --stepsLeft_ == 0) {
      stopAtCheckpoint(0);
    }
  }

  void pictureChanged() override {
    // A key cuts the sleep short; it is taken at the next checkpoint.
    pace(kGlyphSlackNanos, true);
    if (!pictureDirty.exchange(true)) pushEvent(pictureEvent);
    if (replaying_ && mode_ == Mode::kWait) stopAtCheckpoint(0);
  }

  void toneQueued(const Tone& tone) override {
    if (!speaker_) return;
    const std::int64_t start = realFor(tone.startNanos);
    const auto length =
        static_cast<std::int64_t>((tone.endNanos - tone.startNanos) * realPerVirtual_);
    speaker_->add(start, length, static_cast<double>(kTimerHz) / tone.divisor);
    if (!speaker_->isOpen()) pushEvent(soundEvent);
  }

  void catchUp() override { pace(0, false); }

  void programEnding(int status) override {
    if (endedByClose_) {
      recorder_.stoppedAt(closedAt_);
    } else {
      recorder_.programEnded();
    }
    recorder_.close();
    if (trace_.on()) {
      trace_.add("status " + std::to_string(status));
      // The picture as it stood when the ending began, row by row, for comparing runs.
      for (int row = 1; row <= kScreenRows; ++row) {
        trace_.add("screen|" + cp866ToUtf8(rowText(displayBeforeEnding(), row)));
      }
    }
  }

 private:
  enum class Mode { kRun, kSteps, kIdle, kWait, kEnd, kDone };

  static void pushEvent(std::uint32_t type) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  }

  std::int64_t realFor(std::int64_t virtualTime) const {
    return origin_ + static_cast<std::int64_t>(virtualTime * realPerVirtual_);
  }

  bool closing() {
    std::lock_guard lock(mutex_);
    return closeRequested_;
  }

  [[noreturn]] void endAfterClose() {
    endedByClose_ = true;
    closedAt_ = checkpointsPassed();
    endProgram(0);
  }

  // Sleeps while the emulated machine is more than `slack` ahead of real time; a key press or
  // the window's closing ends the sleep early when `byKeys`. Returns whether real time has
  // caught up.
  bool pace(std::int64_t slack, bool byKeys) {
    const std::int64_t target = realFor(virtualNanos());
    const std::int64_t now = nowNanos();
    if (now - target > kMostBehindNanos) {
      origin_ += now - target;  // the machine was held up (or the system was): no rush to catch up
      return true;
    }
    if (target - now <= slack) return true;
    const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(target));
    if (!byKeys) {
      std::this_thread::sleep_until(until);
      return true;
    }
    std::unique_lock lock(mutex_);
    return !wake_.wait_until(
        lock, until, [this] { return closeRequested_ || (!replaying_ && !arrived_.empty()); });
  }

  void scheduleStop() {
    std::uint64_t next = checkpointsPassed() + static_cast<std::uint64_t>(sliceCheckpoints_);
    if (replaying_ && mode_ == Mode::kRun) next = std::min(next, runTarget_);
    stopAtCheckpoint(next);
  }

  // Gives the game the presses that arrived (the replay's own presses aside).
  void takeArrivedPresses(bool waiting) {
    std::deque<ArrivedPress> presses;
    {
      std::lock_guard lock(mutex_);
      if (replaying_) {
        arrived_.clear();  // the script has the keyboard until it is done
        return;
      }
      presses.swap(arrived_);
    }
    const std::int64_t now = nowNanos();
    for (const ArrivedPress& arrived : presses) {
      deliver(arrived.press, waiting);
      if (trace_.on()) trace_.add("key " + std::to_string(now - arrived.arrivedNanos));
    }
  }

  void deliver(const KeyPress& press, bool waiting) {
    if (waiting) {
      recorder_.pressWhileWaiting(checkpointsPassed(), press);
    } else {
      recorder_.pressAtCheckpoint(checkpointsPassed(), press);
    }
    keyboardPress(press.scanCode, press.character, press.ctrlOnly);
  }

  static bool screenShows(const std::string& text) { return vurek::screenShows(display(), text); }

  bool scriptCommandDone() const {
    switch (mode_) {
      case Mode::kRun:
        return checkpointsPassed() >= runTarget_;
      case Mode::kSteps:
        return stepsLeft_ == 0;
      case Mode::kIdle:
        return idleReached_;
      case Mode::kWait:
        return screenShows(waitText_);
      case Mode::kEnd:
      case Mode::kDone:
        return false;
    }
    return false;
  }

  // Carries out the script's commands up to the next one that runs the game; `waiting` when
  // the game waits for a key.
  void advanceScript(bool waiting) {
    while (next_ < script_.size()) {
      const ScriptCommand& command = script_[next_++];
      switch (command.kind) {
        case ScriptCommand::kPress:
          for (const KeyPress& press : command.presses) deliver(press, waiting);
          break;
        case ScriptCommand::kRun:
          runTarget_ = checkpointsPassed() + command.number;
          mode_ = Mode::kRun;
          return;
        case ScriptCommand::kSteps:
          stepsLeft_ = command.number;
          mode_ = Mode::kSteps;
          return;
        case ScriptCommand::kIdle:
          idleReached_ = false;
          mode_ = Mode::kIdle;
          return;
        case ScriptCommand::kWait:
          waitText_ = command.text;
          mode_ = Mode::kWait;
          return;
        case ScriptCommand::kEnd:
          mode_ = Mode::kEnd;
          return;
        case ScriptCommand::kTicks:
        case ScriptCommand::kIgnored:
          break;
      }
    }
    // The script is done: the keyboard is the player's again.
    mode_ = Mode::kDone;
    replaying_ = false;
  }

  const WindowOptions& options_;
  Speaker* speaker_;
  Trace& trace_;
  std::vector<ScriptCommand> script_;
  const double realPerVirtual_;
  const std::int64_t sliceCheckpoints_;

  // Shared with the main thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ArrivedPress> arrived_;
  bool closeRequested_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<int> status_{0};

  // Game thread only.
  std::int64_t origin_ = 0;  // the real time of the machine's virtual time 0
  std::uint32_t ticks_ = 0;
  ScriptRecorder recorder_;
  bool endedByClose_ = false;
  bool stepStarting_ = false;
  std::uint64_t closedAt_ = 0;
  bool replaying_ = false;
  std::size_t next_ = 0;
  Mode mode_ = Mode::kDone;
  std::uint64_t runTarget_ = 0;
  std::uint64_t stepsLeft_ = 0;
  bool idleReached_ = false;
  std::string waitText_;
};

KeyModifiers modifiersOf(Uint16 mod) {
  return KeyModifiers{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
                      (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0};
}

bool hasGraphicsProcessor() {
  for (int node = 128; node < 136; ++node) {
    if (access(("/dev/dri/renderD" + std::to_string(node)).c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

bool isShiftOrLockKey(std::uint8_t scanCode) {
  switch (scanCode) {
    case 0x1D:
    case 0x2A:
    case 0x36:
    case 0x38:
    case 0x3A:
    case 0x45:
    case 0x46:
      return true;
    default:
      return false;
  }
}

}  // namespace

int runWindowWith(const WindowOptions& options, void (*program)()) {
  const std::int64_t startedAt = nowNanos();
  Trace trace;
  trace.start(options.traceFile);

  std::vector<ScriptCommand> script;
  if (!options.replayFile.empty()) {
    std::ifstream in(options.replayFile);
    std::string error;
    if (!in) {
      std::fprintf(stderr, "vurek: cannot open %s\n", options.replayFile.c_str());
      return 2;
    }
    if (!readScript(in, script, error)) {
      std::fprintf(stderr, "vurek: %s %s\n", options.replayFile.c_str(), error.c_str());
      return 2;
    }
    if (script.empty()) script.push_back(ScriptCommand{});  // still a replay: keys wait for it
  }

  // Without a graphics processor (no render node: a virtual display, a bare server) OpenGL is
  // emulated on the processor, slow to start and dear per frame, while SDL's own software
  // renderer is quick: use that, unless the user chose a renderer.
  if (!hasGraphicsProcessor()) {
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "vurek: no window: %s\n", SDL_GetError());
    return 2;
  }
  // Without a display SDL falls back on drivers that show nothing; only a user who asks for
  // one by name gets it.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") &&
      !SDL_getenv("SDL_VIDEODRIVER")) {
    SDL_Quit();
    std::fprintf(stderr,
                 "vurek: no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?); "
                 "vurek --script FILE runs without one\n");
    return 2;
  }
  trace.add("video_up_after_start_ns " + std::to_string(nowNanos() - startedAt));
  const bool sound = !options.mute && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  trace.add("audio_up_after_start_ns " + std::to_string(nowNanos() - startedAt));
  const Uint32 events = SDL_RegisterEvents(3);
  WindowHost::pictureEvent = events;
  WindowHost::endedEvent = events + 1;
  WindowHost::soundEvent = events + 2;

  Presenter presenter;
  std::string error;
  if (!presenter.open(options, error)) {
    std::fprintf(stderr, "vurek: cannot open the window: %s\n", error.c_str());
    presenter.close();
    SDL_Quit();
    return 2;
  }
  trace.add("window_open_after_start_ns " + std::to_string(nowNanos() - startedAt));
  presenter.present();
  if (trace.on()) {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    trace.add("first_frame_after_start_ns " + std::to_string(nowNanos() - startedAt));
    trace.add("first_frame_realtime_ns " +
              std::to_string(real.tv_sec * 1'000'000'000LL + real.tv_nsec));
  }

  Speaker speaker;
  WindowHost host(options, sound ? &speaker : nullptr, trace, std::move(script));
  host.pictureDirty = false;
  std::thread game([&] { host.run(program); });
  if (sound) speaker.open();
  std::int64_t lastSound = nowNanos();

  bool presentWanted = false;
  std::int64_t nextPresent = 0;
  int repeatingKey = -1;  // SDL scancode of the key the typematic repeats
  std::int64_t nextRepeat = 0;

  auto handle = [&](const SDL_Event& event) {
    if (event.type == WindowHost::pictureEvent) {
      presentWanted = true;
    } else if (event.type == WindowHost::soundEvent) {
      lastSound = nowNanos();
      if (!speaker.isOpen() && !speaker.unavailable()) speaker.open();
    } else if (event.type == SDL_QUIT) {
      host.requestClose();
    } else if (event.type == SDL_WINDOWEVENT) {
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          host.requestClose();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          presenter.repaintAll();
          presentWanted = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          repeatingKey = -1;
          break;
        default:
          break;
      }
    } else if (event.type == SDL_KEYDOWN) {
      if (event.key.repeat) return;  // the keyboard's own typematic below repeats keys
      const SDL_Keysym& key = event.key.keysym;
      if ((key.mod & KMOD_ALT) &&
          (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER)) {
        presenter.toggleFullscreen();
        return;
      }
      const auto press = pcKeyPress(key.scancode, modifiersOf(key.mod));
      if (!press) return;
      host.press(*press);
      if (!isShiftOrLockKey(press->scanCode)) {
        repeatingKey = key.scancode;
        nextRepeat = nowNanos() + kRepeatDelayNanos;
      }
    } else if (event.type == SDL_KEYUP) {
      if (event.key.keysym.scancode == repeatingKey) repeatingKey = -1;
    }
  };

  while (!host.finished()) {
    std::int64_t now = nowNanos();
    std::int64_t deadline = INT64_MAX;
    if (presentWanted) deadline = std::max(now, nextPresent);
    if (repeatingKey >= 0) deadline = std::min(deadline, nextRepeat);
    if (speaker.isOpen()) deadline = std::min(deadline, lastSound + kSpeakerIdleNanos);
    SDL_Event event;
    int got = 0;
    if (deadline == INT64_MAX) {
      got = SDL_WaitEvent(&event);
    } else if (deadline > now) {
      const auto millis =
          static_cast<int>(std::min<std::int64_t>((deadline - now + 999'999) / 1'000'000, 1000));
      got = SDL_WaitEventTimeout(&event, millis);
    } else {
      got = SDL_PollEvent(&event);
    }
    if (got) {
      handle(event);
      while (SDL_PollEvent(&event)) handle(event);
    }
    if (host.pictureDirty.load()) presentWanted = true;

    now = nowNanos();
    if (repeatingKey >= 0 && now >= nextRepeat) {
      const auto press = pcKeyPress(repeatingKey, modifiersOf(SDL_GetModState()));
      if (press) host.press(*press);
      nextRepeat += kRepeatPeriodNanos;
      if (nextRepeat < now) nextRepeat = now + kRepeatPeriodNanos;
    }
    if (presentWanted && now >= nextPresent) {
      host.pictureDirty = false;
      presenter.present();
      presentWanted = false;
      nextPresent = now + presenter.refreshNanos();
    }
    if (speaker.isOpen()) {
      if (!speaker.silent()) {
        lastSound = now;
      } else if (now - lastSound >= kSpeakerIdleNanos) {
        speaker.close();
      }
    }
  }

  game.join();
  speaker.close();
  if (trace.on()) {
    trace.add("presents " + std::to_string(presenter.presents()));
    trace.add("present_ns " + std::to_string(presenter.presentNanos()));
  }
  presenter.close();
  SDL_Quit();
  trace.write();
  return host.status();
}

}  // namespace vurek
