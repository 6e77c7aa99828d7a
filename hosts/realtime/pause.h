#pragma once
// The pause as a pure transition: what each event does to the pause's state and what the core
// is then to do. The core keeps the state under its lock and applies the effects
// (RealtimeCore::keyPressed, pause, hold, resume); the rules, in full:
//   - Pause pauses (once); a reason held pauses and keeps any key from ending the pause.
//   - While paused and nothing holds it, the next press of a PC key (not a lone Shift, Ctrl,
//     Alt or lock key) ends the pause and is used for nothing else; its repeats are dropped
//     until another key is pressed. A repeat never ends a pause.
//   - Ctrl+Break, paused or not, ends the pause and goes on to the game.
//   - resume() ends a pause that nothing holds, as a key would, with no key.
#include "hosts/script/keynames.h"

namespace vurek {

struct PauseState {
  bool paused = false;
  unsigned held = 0;     // the reasons that hold the pause (bits)
  int resumingKey = -1;  // the scan code that ended the pause, whose repeats are dropped
  bool operator==(const PauseState&) const = default;
};

struct PauseEvent {
  enum Kind { kPress, kRepeat, kPause, kHold, kLetGo, kResume };
  Kind kind;
  KeyPress press{};     // kPress, kRepeat
  unsigned reason = 0;  // kHold, kLetGo
};

struct PauseEffects {
  bool givePress = false;  // the press goes on to the game
  bool announce = false;   // the game's thread is to look at the state (a host call, a wake-up)
  bool operator==(const PauseEffects&) const = default;
};

struct PauseStep {
  PauseState state;
  PauseEffects effects;
};

PauseStep pauseStep(PauseState state, const PauseEvent& event);

// Whether a PC press ends a pause: not a lone Shift, Ctrl, Alt or lock key.
bool pressEndsPause(const KeyPress& press);
bool isCtrlBreak(const KeyPress& press);

}  // namespace vurek
