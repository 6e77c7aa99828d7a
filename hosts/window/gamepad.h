#pragma once
// The window's gamepads, through SDL's game controller subsystem, on the main thread.
//
// SDL reads pads only when asked: SDL_HINT_AUTO_UPDATE_JOYSTICKS is off (set before SDL_Init),
// because with it on SDL's event wait looks at the events every millisecond while a joystick is
// open, instead of sleeping in the display's wait. The event loop reads the pads itself at
// deadline(): every kReadNanos in play and for a while after the pad was last used, every
// kIdleReadNanos otherwise while one is open (a wake-up costs about 60 us), and every
// kLookNanos for one plugged in.
// The subsystem is started after the first picture (start()), which it would hold up by the
// time it takes to look for devices.
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/realtime/core.h"
#include "hosts/realtime/gamepad.h"

namespace vurek {

class WindowPads {
 public:
  static constexpr std::int64_t kReadNanos = 10'000'000;
  static constexpr std::int64_t kIdleReadNanos = 50'000'000;
  static constexpr std::int64_t kBusyNanos = 3'000'000'000;  // "a while" after a pad's event
  static constexpr std::int64_t kLookNanos = 1'000'000'000;

  // Before SDL_Init: SDL leaves the reading of pads to the loop.
  static void readByTheLoop();

  // Starts the subsystem; false (and no pads) when it cannot start.
  bool start(std::int64_t now);
  void stop();

  // When the pads are to be read next (INT64_MAX when never).
  std::int64_t deadline() const { return started_ ? next_ : INT64_MAX; }
  // Reads the pads when due: their events are then in SDL's queue. `playing`: the game is in
  // play, not paused.
  void readIfDue(std::int64_t now, bool playing);

  // A pad's event: what it does is done on `core`; whether the class band may have changed.
  // Other events are left alone (false).
  bool handle(const SDL_Event& event, RealtimeCore& core, std::int64_t now);

  // The band to show over the picture (the class on the briefing), or empty for none.
  std::string band(const RealtimeCore& core) const;

 private:
  bool started_ = false;
  std::int64_t next_ = 0;
  std::int64_t lastUsed_ = INT64_MIN / 2;
  std::vector<SDL_GameController*> open_;
  Gamepad pad_;
};

}  // namespace vurek
