#include "hosts/realtime/pause.h"

#include "console/keyboard.h"
#include "console/pckeys.h"
#include "hosts/keys/pckeypress.h"

namespace vurek {

bool pressEndsPause(const KeyPress& press) {
  // A lone shift or lock key gives no key press on a PC (Ctrl+Break is taken before).
  return !isShiftOrLockScanCode(press.scanCode);
}

bool isCtrlBreak(const KeyPress& press) {
  return press.scanCode == kScanBreak && press.ctrlOnly;
}

namespace {

PauseStep pressed(PauseState state, const KeyPress& press, bool repeat) {
  if (state.paused && !isCtrlBreak(press)) {
    // The key that ends the pause is used for nothing else; one pressed while something holds
    // the pause, or a repeat, does nothing at all.
    if (repeat || state.held != 0 || !pressEndsPause(press)) return {state, {}};
    state.paused = false;
    state.resumingKey = press.scanCode;
    return {state, {.givePress = false, .announce = true}};
  }
  if (repeat && press.scanCode == state.resumingKey) return {state, {}};  // still held
  if (!repeat) state.resumingKey = -1;
  // Ctrl+Break ends a pause and the program with it, as it would a moment later.
  state.paused = false;
  return {state, {.givePress = true, .announce = true}};
}

}  // namespace

PauseStep pauseStep(PauseState state, const PauseEvent& event) {
  constexpr PauseEffects kAnnounce{.givePress = false, .announce = true};
  switch (event.kind) {
    case PauseEvent::kPress:
    case PauseEvent::kRepeat:
      return pressed(state, event.press, event.kind == PauseEvent::kRepeat);
    case PauseEvent::kPause:
      if (state.paused) return {state, {}};
      state.paused = true;
      return {state, kAnnounce};
    case PauseEvent::kHold: {
      const unsigned was = state.held;
      state.held |= event.reason;
      if (state.held == was) return {state, {}};
      state.paused = true;
      return {state, kAnnounce};
    }
    case PauseEvent::kLetGo:
      // The next key ends the pause once nothing holds it.
      state.held &= ~event.reason;
      return {state, {}};
    case PauseEvent::kResume:
      if (!state.paused || state.held != 0) return {state, {}};
      state.paused = false;
      state.resumingKey = -1;
      return {state, kAnnounce};
  }
  return {state, {}};
}

}  // namespace vurek
