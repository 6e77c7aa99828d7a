#include "hosts/window/window.h"

#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/errors.h"
#include "console/screen.h"
#include "hosts/place/place.h"
#include "hosts/realtime/common.h"
#include "hosts/realtime/explain.h"
#include "hosts/realtime/keeper.h"
#include "hosts/realtime/resume.h"
#include "hosts/realtime/start.h"
#include "hosts/realtime/watch.h"
#include "hosts/script/command.h"
#include "hosts/script/recorder.h"
#include "hosts/window/alsa.h"
#include "hosts/window/endsignals.h"
#include "hosts/window/frontend.h"
#include "hosts/window/gamepad.h"
#include "hosts/window/keys.h"
#include "hosts/window/presenter.h"
#include "hosts/window/speaker.h"
#include "hosts/window/trace.h"
#include "hosts/window/typematic.h"

namespace vurek {

namespace {

// A sound device left silent this long is closed (its thread costs time even when silent).
constexpr std::int64_t kSpeakerIdleNanos = 5'000'000'000;

KeyModifiers modifiersOf(Uint16 mod) {
  return KeyModifiers{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
                      (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0};
}

constexpr char kNoDisplay[] =
    "vurek: no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?); "
    "vurek --script FILE runs without one\n";

bool hasGraphicsProcessor() {
  for (int node = 128; node < 136; ++node) {
    if (access(("/dev/dri/renderD" + std::to_string(node)).c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

// Whether a display may be there to open a window on: an X display or a Wayland one named, the
// default Wayland socket in the runtime folder, or a video driver the user chose. Without any,
// SDL would try Wayland anyway and its library would print its own complaint about the runtime
// folder before the program could say what is wrong.
bool displayMayBeThere() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = SDL_getenv(name);
    if (value && *value) return true;
  }
  const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0;
}

// Alt+Enter switches between full screen and the window.
bool togglesFullscreen(const SDL_Keysym& key) {
  return (key.mod & KMOD_ALT) &&
         (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER);
}

// Shows `still` until a key (other than a modifier alone) is pressed or the window is closed.
void showUntilKey(Presenter& presenter, const Display& still) {
  presenter.presentStill(still);
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_KEYDOWN);  // pressed before the picture could be seen
  SDL_Event event;
  while (SDL_WaitEvent(&event)) {
    if (event.type == SDL_QUIT) return;
    if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        presenter.repaintAll();
        presenter.present();
      }
    } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
      const SDL_Keysym& key = event.key.keysym;
      if (togglesFullscreen(key)) {
        presenter.toggleFullscreen();
        presenter.present();
        continue;
      }
      switch (key.scancode) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
          continue;
        default:
          return;
      }
    }
  }
}

// SDL with its video and, unless muted, its sound, and the window's own event types. False,
// with the reason on standard error, when no window can be had (SDL is then closed).
struct Video {
  std::string driver;  // SDL's video driver
  bool sound = false;  // the sound subsystem is up
};
bool startVideo(const Options& options, Trace& trace, std::int64_t startedAt, Video& video) {
  // Without a graphics processor (no render node: a virtual display, a bare server) SDL would
  // keep the window's surface in an OpenGL texture emulated on the processor, slow to start and
  // dear per frame, while the display's own shared images are quick: use those, unless the
  // user chose otherwise.
  if (!hasGraphicsProcessor()) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the signals are EndSignals'
  WindowPads::readByTheLoop();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "vurek: no window: %s\n", SDL_GetError());
    return false;
  }
  // Without a display SDL falls back on drivers that show nothing; only a user who asks for
  // one by name gets it.
  video.driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((video.driver == "offscreen" || video.driver == "dummy" || video.driver == "evdev") &&
      !SDL_getenv("SDL_VIDEODRIVER")) {
    SDL_Quit();
    std::fprintf(stderr, "%s", kNoDisplay);
    return false;
  }
  trace.add("video_up_after_start_ns " + std::to_string(steadyNowNanos() - startedAt));
  if (!options.mute) silenceAlsaMessages();
  video.sound = !options.mute && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  trace.add("audio_up_after_start_ns " + std::to_string(steadyNowNanos() - startedAt));
  const Uint32 events = SDL_RegisterEvents(5);
  if (events == static_cast<Uint32>(-1)) {
    std::fprintf(stderr, "vurek: no window: SDL has no room left for the window's own events\n");
    SDL_Quit();
    return false;
  }
  WindowFrontEnd::pictureEvent = events;
  WindowFrontEnd::endedEvent = events + 1;
  WindowFrontEnd::soundEvent = events + 2;
  WindowFrontEnd::pauseEvent = events + 3;
  WindowFrontEnd::waitingEvent = events + 4;
  return true;
}

// Opens the window, lets the ending signals close it, and shows the first picture. False, with
// the reason on standard error, when it cannot (the window and SDL are then closed).
bool openWindow(const Options& options, Presenter& presenter, EndSignals& endSignals, Trace& trace,
                std::int64_t startedAt) {
  std::string error;
  if (!presenter.open(options, error)) {
    std::fprintf(stderr, "vurek: cannot open the window: %s\n", error.c_str());
    presenter.close();
    SDL_Quit();
    return false;
  }
  trace.add("window_open_after_start_ns " + std::to_string(steadyNowNanos() - startedAt));
  // An ending signal closes the window, as the window manager's close does; one that came
  // while the window opened is taken now.
  if (!endSignals.start([](int) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      })) {
    std::fprintf(stderr, "vurek: cannot wait for signals: %s\n", std::strerror(errno));
    presenter.close();
    SDL_Quit();
    return false;
  }
  presenter.present();
  if (trace.on()) {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    trace.add("first_frame_after_start_ns " + std::to_string(steadyNowNanos() - startedAt));
    trace.add("first_frame_realtime_ns " +
              std::to_string(real.tv_sec * 1'000'000'000LL + real.tv_nsec));
  }
  return true;
}

// The main thread's loop while the game runs: SDL's events, the picture at the display's pace,
// the typematic, the pads and the sound device's closing when silent.
class EventLoop {
 public:
  EventLoop(Presenter& presenter, WindowFrontEnd& frontEnd, Speaker& speaker, WindowPads& pads,
            const EndSignals& endSignals)
      : presenter_(presenter),
        frontEnd_(frontEnd),
        core_(frontEnd.core()),
        speaker_(speaker),
        pads_(pads),
        endSignals_(endSignals) {}

  // Until the game thread has finished.
  void run() {
    while (!frontEnd_.finished()) {
      SDL_Event event;
      const Waited waited = waitForEvent(event);
      if (waited == Waited::kPictureChanged) continue;
      if (waited == Waited::kEvent) {
        handle(event);
        while (SDL_PollEvent(&event)) handle(event);
      }
      if (frontEnd_.pictureDirty.load()) presentWanted_ = true;
      afterEvents(event);
    }
  }

 private:
  // The game pauses by itself while the window cannot be seen or has lost the keyboard focus
  // it had (a window never focused, as under some desktops at first, does not hold it).
  enum : unsigned { kFocusLost = 1, kHidden = 2 };

  // What ended the wait for events: `event` came, the deadline (no event), or no wait at all
  // because the picture changed just before it (the loop goes round again).
  enum class Waited { kEvent, kDeadline, kPictureChanged };

  // Waits for the next event until the loop has something to do.
  Waited waitForEvent(SDL_Event& event) {
    const std::int64_t now = steadyNowNanos();
    if (frontEnd_.pictureDirty.load()) presentWanted_ = true;
    std::int64_t deadline = INT64_MAX;
    if (presentWanted_) {
      deadline = std::max(now, nextPresent_);
    } else if (now < watchUntil_) {
      deadline = watchUntil_;
    }
    deadline = std::min(deadline, typematic_.deadline());
    deadline = std::min(deadline, presenter_.notesDeadline());
    deadline = std::min(deadline, pads_.deadline());
    if (speaker_.isOpen()) deadline = std::min(deadline, lastSound_ + kSpeakerIdleNanos);
    // Unless the loop looks at the picture again by the next refresh anyway, the wait must be
    // ended by the game thread's picture event (the typematic and the speaker's idle close may
    // set deadlines far off). The game thread sends that event only while mainAsleep is set; it
    // sets pictureDirty first, so one of the two loads sees the other's store.
    const bool watching = presentWanted_ || now < watchUntil_;
    if (!watching) {
      frontEnd_.mainAsleep = true;
      if (frontEnd_.pictureDirty.load()) {
        frontEnd_.mainAsleep = false;
        return Waited::kPictureChanged;
      }
    }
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
    frontEnd_.mainAsleep = false;
    return got ? Waited::kEvent : Waited::kDeadline;
  }

  // What is due after the events: the pads, the typematic's repeat, the picture, the sound
  // device's idle close.
  void afterEvents(SDL_Event& event) {
    const std::int64_t now = steadyNowNanos();
    if (now >= pads_.deadline()) {
      pads_.readIfDue(now, core_.waiting() == KeyWait::kPlay && !frontEnd_.pauseShowing());
      while (SDL_PollEvent(&event)) handle(event);
    }
    if (const int key = typematic_.due(now); key >= 0) {
      core_.keyDown(key, modifiersOf(SDL_GetModState()), true);
    }
    if (now >= presenter_.notesDeadline()) {
      presenter_.endNotes();
      presentWanted_ = true;
    }
    if (presentWanted_ && now >= nextPresent_) {
      frontEnd_.pictureDirty = false;
      presenter_.present();
      presentWanted_ = false;
      nextPresent_ = now + presenter_.refreshNanos();
      // After a frame the loop looks at the picture again at the next refresh before it waits
      // for events alone: while the picture keeps changing, the game thread need not wake it
      // (a wake-up is a message through the X server).
      watchUntil_ = nextPresent_;
    }
    if (speaker_.isOpen()) {
      // Closing when silent cannot lose a tone added meanwhile: the game thread then finds
      // the device closed and asks for it to be opened again.
      if (!speaker_.silent() ||
          (now - lastSound_ >= kSpeakerIdleNanos && !speaker_.closeIfSilent())) {
        lastSound_ = now;
      }
    }
  }

  // The class band of the briefing, while a pad is there.
  void showPadBand() {
    presenter_.showNote(pads_.band(core_));
    presentWanted_ = true;
  }

  void handle(const SDL_Event& event) {
    if (event.type == WindowFrontEnd::pictureEvent) {
      presentWanted_ = true;
    } else if (event.type == WindowFrontEnd::waitingEvent) {
      showPadBand();
    } else if (pads_.handle(event, core_, steadyNowNanos())) {
      showPadBand();
    } else if (event.type == WindowFrontEnd::pauseEvent) {
      presenter_.showPause(frontEnd_.pauseShowing(), core_.pauseBand());
      presentWanted_ = true;
    } else if (event.type == WindowFrontEnd::soundEvent) {
      lastSound_ = steadyNowNanos();
      if (!speaker_.isOpen() && !speaker_.unavailable()) speaker_.open();
    } else if (event.type == SDL_QUIT) {
      // From a signal (the run is cut short), or after the window's close.
      frontEnd_.requestClose(endSignals_.first());
    } else if (event.type == SDL_WINDOWEVENT) {
      windowEvent(event.window.event);
    } else if (event.type == SDL_KEYDOWN) {
      if (!event.key.repeat) keyDown(event.key.keysym);  // the typematic repeats keys
    } else if (event.type == SDL_KEYUP) {
      const SDL_Keysym& key = event.key.keysym;
      typematic_.released(usageOnLayout(key.scancode, static_cast<char32_t>(key.sym)));
    }
  }

  void windowEvent(Uint8 what) {
    switch (what) {
      case SDL_WINDOWEVENT_CLOSE:
        frontEnd_.requestClose();
        break;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        presenter_.repaintAll();
        presentWanted_ = true;
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        hadFocus_ = true;
        core_.hold(kFocusLost, false);
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        typematic_.stop();
        if (hadFocus_) core_.hold(kFocusLost, true);
        break;
      case SDL_WINDOWEVENT_HIDDEN:
      case SDL_WINDOWEVENT_MINIMIZED:
        typematic_.stop();
        core_.hold(kHidden, true);
        break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
        core_.hold(kHidden, false);
        break;
      default:
        break;
    }
  }

  void keyDown(const SDL_Keysym& key) {
    if (togglesFullscreen(key)) {
      presenter_.toggleFullscreen();
      return;
    }
    // The offer of a game cut short takes Д and Н as the layout types them (on the Russian
    // layout Н is on the key of Latin Y); y, n, Enter and Esc come as PC keys.
    if (core_.asking() && (key.sym == 0x414 || key.sym == 0x434)) return core_.answerOffer(true);
    if (core_.asking() && (key.sym == 0x41D || key.sym == 0x43D)) return core_.answerOffer(false);
    // A letter is the one the layout gives (its key symbol); the repeat repeats that key.
    const int usage = usageOnLayout(key.scancode, static_cast<char32_t>(key.sym));
    const RealtimeCore::KeyDown given = core_.keyDown(usage, modifiersOf(key.mod));
    if (given.scanCode >= 0) {
      typematic_.pressed(usage, static_cast<std::uint8_t>(given.scanCode), steadyNowNanos());
    }
  }

  Presenter& presenter_;
  WindowFrontEnd& frontEnd_;
  RealtimeCore& core_;
  Speaker& speaker_;
  WindowPads& pads_;
  const EndSignals& endSignals_;
  Typematic typematic_;  // repeats the keys as read (usageOnLayout)
  bool presentWanted_ = false;
  bool hadFocus_ = false;
  std::int64_t nextPresent_ = 0;
  std::int64_t watchUntil_ = 0;
  std::int64_t lastSound_ = steadyNowNanos();
};

// After the game: the picture of a fatal error until a key, the window and SDL closed, the
// trace and the recording written. Returns the exit status of the run that ended with `status`.
int closeWindow(Presenter& presenter, EndSignals& endSignals, Trace& trace, const Video& video,
                ScriptRecorder& recorder, int status) {
  // The signal that ended the game (one after that, while the window shows a fatal error,
  // only closes it).
  const int endSignal = endSignals.first();
  // After a fatal error the window stays on the picture as the ending found it, with the report
  // on it, until a key or the window's closing: a window that vanished at once would leave the
  // player not knowing what failed. (The report went to standard error as well.) A driver that
  // shows nothing has no one to wait for.
  if (!lastErrorReport().empty() && video.driver != "dummy" && video.driver != "offscreen") {
    showUntilKey(presenter, displayBeforeEnding());
  }
  endSignals.stop();  // before SDL_Quit, which the waiting thread's events must not outlive
  if (trace.on()) {
    trace.add("presents " + std::to_string(presenter.presents()));
    trace.add("present_ns " + std::to_string(presenter.presentNanos()));
  }
  presenter.close();
  SDL_Quit();
  trace.write();
  // A recording that could not be written whole fails the run that ended well.
  std::string error;
  if (!recorder.close(error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    if (status == 0 && endSignal == 0) return 2;
  }
  // Ended by a signal: the usual status for it.
  return exitStatusOf(status, endSignal);
}

}  // namespace

int runWindowWith(const Options& options, void (*program)()) {
  const std::int64_t startedAt = steadyNowNanos();
  // Before any thread starts, so that every thread leaves the ending signals to their own.
  EndSignals endSignals;
  Trace trace;
  trace.start(options.traceFile);
  std::vector<ScriptCommand> script;
  if (!loadReplay(options.replayFile, script, options.replayGame)) return 2;
  // The recording is refused before the window opens when it would destroy data.
  ScriptRecorder recorder;
  std::string error;
  if (!options.recordFile.empty() && !recorder.open(options.recordFile, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  if (!displayMayBeThere()) {
    std::fprintf(stderr, "%s", kNoDisplay);
    return 2;
  }
  // Every run is kept, unless it is recorded where the player said, or --no-keep, or watched.
  RunKeeping keeping(options.recordFile.empty() && !options.noKeep && !options.watch);
  RunsAtStart runs;
  if (!settleRunsAtStart(options.watch, options.watchFile, !options.replayFile.empty(),
                         !options.recordFile.empty(), runs)) {
    return 2;
  }
  // A watcher plays in its own folder, on a copy.
  if (!scriptHasHead(script) && !options.watch) playInDataFolderWhenMissing();
  startExplaining(!scriptHasHead(script));
  Video video;
  if (!startVideo(options, trace, startedAt, video)) return 2;
  Presenter presenter;
  if (!openWindow(options, presenter, endSignals, trace, startedAt)) return 2;

  // The game on its own thread, then the sound device and the pads: looking for them takes
  // time, after the first picture.
  Speaker speaker;
  WindowFrontEnd frontEnd(options, video.sound ? &speaker : nullptr, trace, std::move(script),
                          options.recordFile.empty() ? keeping.recorder() : &recorder, &runs.cut,
                          options.watch ? &runs.watched : nullptr);
  frontEnd.pictureDirty = false;
  std::thread game([&] { frontEnd.run(program); });
  if (video.sound) speaker.open();
  if (!options.mute && (!video.sound || speaker.unavailable())) {
    std::fputs("vurek: no sound device: playing silent\n", stderr);
  }
  WindowPads pads;
  const std::int64_t padsBegan = steadyNowNanos();
  pads.start(padsBegan);
  trace.add("pads_up_ns " + std::to_string(steadyNowNanos() - padsBegan));

  EventLoop(presenter, frontEnd, speaker, pads, endSignals).run();

  game.join();
  speaker.close();
  pads.stop();
  return closeWindow(presenter, endSignals, trace, video, recorder, frontEnd.status());
}

}  // namespace vurek
