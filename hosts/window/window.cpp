#include "hosts/window/window.h"

#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/errors.h"
#include "console/screen.h"
#include "hosts/place/place.h"
#include "hosts/realtime/explain.h"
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

std::int64_t nowNanos() {
  return steadyNowNanos();
}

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
      if ((key.mod & KMOD_ALT) &&
          (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER)) {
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

}  // namespace

int runWindowWith(const Options& options, void (*program)()) {
  const std::int64_t startedAt = nowNanos();
  // Before any thread starts, so that every thread leaves the ending signals to their own.
  EndSignals endSignals;
  Trace trace;
  trace.start(options.traceFile);

  std::vector<ScriptCommand> script;
  if (!options.replayFile.empty()) {
    std::ifstream in(options.replayFile);
    std::string error;
    if (!in) {
      std::fprintf(stderr, "vurek: cannot open %s: %s\n", options.replayFile.c_str(),
                   std::strerror(errno));
      return 2;
    }
    if (!readScript(in, script, error)) {
      std::fprintf(stderr, "vurek: %s %s\n", options.replayFile.c_str(), error.c_str());
      return 2;
    }
  }
  // The recording is refused before the window opens when it would destroy data.
  ScriptRecorder recorder;
  if (!options.recordFile.empty()) {
    std::string error;
    if (!recorder.open(options.recordFile, error)) {
      std::fprintf(stderr, "vurek: %s\n", error.c_str());
      return 2;
    }
  }

  if (!displayMayBeThere()) {
    std::fprintf(stderr, "%s", kNoDisplay);
    return 2;
  }
  playInDataFolderWhenMissing();
  startExplaining();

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
    return 2;
  }
  // Without a display SDL falls back on drivers that show nothing; only a user who asks for
  // one by name gets it.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") &&
      !SDL_getenv("SDL_VIDEODRIVER")) {
    SDL_Quit();
    std::fprintf(stderr, "%s", kNoDisplay);
    return 2;
  }
  trace.add("video_up_after_start_ns " + std::to_string(nowNanos() - startedAt));
  if (!options.mute) silenceAlsaMessages();
  const bool sound = !options.mute && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  trace.add("audio_up_after_start_ns " + std::to_string(nowNanos() - startedAt));
  const Uint32 events = SDL_RegisterEvents(5);
  if (events == static_cast<Uint32>(-1)) {
    std::fprintf(stderr, "vurek: no window: SDL has no room left for the window's own events\n");
    SDL_Quit();
    return 2;
  }
  WindowFrontEnd::pictureEvent = events;
  WindowFrontEnd::endedEvent = events + 1;
  WindowFrontEnd::soundEvent = events + 2;
  WindowFrontEnd::pauseEvent = events + 3;
  WindowFrontEnd::waitingEvent = events + 4;

  Presenter presenter;
  std::string error;
  if (!presenter.open(options, error)) {
    std::fprintf(stderr, "vurek: cannot open the window: %s\n", error.c_str());
    presenter.close();
    SDL_Quit();
    return 2;
  }
  trace.add("window_open_after_start_ns " + std::to_string(nowNanos() - startedAt));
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
    return 2;
  }
  presenter.present();
  if (trace.on()) {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    trace.add("first_frame_after_start_ns " + std::to_string(nowNanos() - startedAt));
    trace.add("first_frame_realtime_ns " +
              std::to_string(real.tv_sec * 1'000'000'000LL + real.tv_nsec));
  }

  Speaker speaker;
  WindowFrontEnd frontEnd(options, sound ? &speaker : nullptr, trace, std::move(script),
                          options.recordFile.empty() ? nullptr : &recorder);
  frontEnd.pictureDirty = false;
  std::thread game([&] { frontEnd.run(program); });
  if (sound) speaker.open();
  if (!options.mute && (!sound || speaker.unavailable())) {
    std::fputs("vurek: no sound device: playing silent\n", stderr);
  }
  std::int64_t lastSound = nowNanos();
  // The gamepads, once the first picture is up and the game runs: looking for them takes time.
  WindowPads pads;
  {
    const std::int64_t began = nowNanos();
    pads.start(began);
    trace.add("pads_up_ns " + std::to_string(nowNanos() - began));
  }

  bool presentWanted = false;
  std::int64_t nextPresent = 0;
  Typematic typematic;  // repeats the keys as read (usageOnLayout)
  // The game pauses by itself while the window cannot be seen or has lost the keyboard focus
  // it had (a window never focused, as under some desktops at first, does not hold it).
  enum : unsigned { kFocusLost = 1, kHidden = 2 };
  bool hadFocus = false;
  RealtimeCore& core = frontEnd.core();
  // The class band of the briefing, while a pad is there.
  auto showPadBand = [&] {
    presenter.showNote(pads.band(core));
    presentWanted = true;
  };

  auto handle = [&](const SDL_Event& event) {
    if (event.type == WindowFrontEnd::pictureEvent) {
      presentWanted = true;
    } else if (event.type == WindowFrontEnd::waitingEvent) {
      showPadBand();
    } else if (pads.handle(event, core, nowNanos())) {
      showPadBand();
    } else if (event.type == WindowFrontEnd::pauseEvent) {
      presenter.showPause(frontEnd.pauseShowing());
      presentWanted = true;
    } else if (event.type == WindowFrontEnd::soundEvent) {
      lastSound = nowNanos();
      if (!speaker.isOpen() && !speaker.unavailable()) speaker.open();
    } else if (event.type == SDL_QUIT) {
      frontEnd.requestClose();
    } else if (event.type == SDL_WINDOWEVENT) {
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          frontEnd.requestClose();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          presenter.repaintAll();
          presentWanted = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          hadFocus = true;
          core.hold(kFocusLost, false);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          typematic.stop();
          if (hadFocus) core.hold(kFocusLost, true);
          break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
          typematic.stop();
          core.hold(kHidden, true);
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          core.hold(kHidden, false);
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
      // Pause alone halts the machine until the next key (Ctrl+Pause is Ctrl+Break).
      if (key.scancode == SDL_SCANCODE_PAUSE && !(key.mod & KMOD_CTRL)) {
        core.pause();
        return;
      }
      // A letter is the one the layout gives (its key symbol); the repeat repeats that key.
      const int usage = usageOnLayout(key.scancode, static_cast<char32_t>(key.sym));
      const auto press = pcKeyPress(usage, modifiersOf(key.mod));
      if (!press) return;
      core.keyPressed(*press);
      typematic.pressed(usage, press->scanCode, nowNanos());
    } else if (event.type == SDL_KEYUP) {
      const SDL_Keysym& key = event.key.keysym;
      typematic.released(usageOnLayout(key.scancode, static_cast<char32_t>(key.sym)));
    }
  };

  // After a frame the loop looks at the picture again at the next refresh before it waits for
  // events alone: while the picture keeps changing, the game thread need not wake it (a wake-up
  // is a message through the X server).
  std::int64_t watchUntil = 0;

  while (!frontEnd.finished()) {
    std::int64_t now = nowNanos();
    if (frontEnd.pictureDirty.load()) presentWanted = true;
    std::int64_t deadline = INT64_MAX;
    if (presentWanted) {
      deadline = std::max(now, nextPresent);
    } else if (now < watchUntil) {
      deadline = watchUntil;
    }
    deadline = std::min(deadline, typematic.deadline());
    deadline = std::min(deadline, pads.deadline());
    if (speaker.isOpen()) deadline = std::min(deadline, lastSound + kSpeakerIdleNanos);
    // Unless the loop looks at the picture again by the next refresh anyway, the wait must be
    // ended by the game thread's picture event (the typematic and the speaker's idle close may
    // set deadlines far off). The game thread sends that event only while mainAsleep is set; it
    // sets pictureDirty first, so one of the two loads sees the other's store.
    const bool watching = presentWanted || now < watchUntil;
    if (!watching) {
      frontEnd.mainAsleep = true;
      if (frontEnd.pictureDirty.load()) {
        frontEnd.mainAsleep = false;
        continue;
      }
    }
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
    frontEnd.mainAsleep = false;
    if (got) {
      handle(event);
      while (SDL_PollEvent(&event)) handle(event);
    }
    if (frontEnd.pictureDirty.load()) presentWanted = true;

    now = nowNanos();
    if (now >= pads.deadline()) {
      pads.readIfDue(now, core.waiting() == KeyWait::kPlay && !frontEnd.pauseShowing());
      while (SDL_PollEvent(&event)) handle(event);
    }
    if (const int key = typematic.due(now); key >= 0) {
      const auto press = pcKeyPress(key, modifiersOf(SDL_GetModState()));
      if (press) core.keyPressed(*press, true);
    }
    if (presentWanted && now >= nextPresent) {
      frontEnd.pictureDirty = false;
      presenter.present();
      presentWanted = false;
      nextPresent = now + presenter.refreshNanos();
      watchUntil = nextPresent;
    }
    if (speaker.isOpen()) {
      // Closing when silent cannot lose a tone added meanwhile: the game thread then finds
      // the device closed and asks for it to be opened again.
      if (!speaker.silent() || (now - lastSound >= kSpeakerIdleNanos && !speaker.closeIfSilent())) {
        lastSound = now;
      }
    }
  }

  game.join();
  speaker.close();
  pads.stop();
  // The signal that ended the game (one after that, while the window shows a fatal error,
  // only closes it).
  const int endSignal = endSignals.first();
  // After a fatal error the window stays on the picture as the ending found it, with the report
  // on it, until a key or the window's closing: a window that vanished at once would leave the
  // player not knowing what failed. (The report went to standard error as well.) A driver that
  // shows nothing has no one to wait for.
  if (!lastErrorReport().empty() && driver != "dummy" && driver != "offscreen") {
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
  if (!recorder.close(error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    if (frontEnd.status() == 0 && endSignal == 0) return 2;
  }
  // Ended by a signal: the usual status for it.
  if (endSignal != 0) return 128 + endSignal;
  return frontEnd.status();
}

}  // namespace vurek
