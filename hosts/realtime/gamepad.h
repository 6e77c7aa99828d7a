#pragma once
// A gamepad, as the window and the page both read it: its buttons and its left stick become the
// PC keys the screen that waits can use, and never one it would take wrongly.
//   play:                  the D-pad and the left stick steer (the cursor keys)
//   title, results:        south is Enter, east Esc (either ends the screen)
//   the briefing:          the shoulder buttons step through the classes, shown in a band over
//                          the picture; south takes the one shown (the game gets its digit)
//   the name entry:        south is Enter, east Esc (clears the name)
//   everywhere:            Start pauses; while paused any button goes on
//   a game cut short offered to go on: south is yes, east no
// The front end reads its pads (SDL's game controller, the Gamepad API's standard mapping) and
// hands the presses of buttons and the stick's position to one Gamepad.
#include <string>

#include "hosts/realtime/core.h"
#include "hosts/script/keynames.h"

namespace vurek {

enum class PadButton {
  kSouth,
  kEast,
  kWest,
  kNorth,
  kBack,
  kStart,
  kLeftShoulder,
  kRightShoulder,
  kUp,
  kDown,
  kLeft,
  kRight,
};

// What one press of the pad does.
struct PadAction {
  enum Kind { kNothing, kPress, kPause, kResume, kBandChanged, kYes, kNo };
  Kind kind = kNothing;
  KeyPress press;  // for kPress
  bool operator==(const PadAction&) const = default;
};

class Gamepad {
 public:
  // The stick's position beyond which it points (of 1), and below which it lets go again.
  static constexpr double kStickOn = 0.5;
  static constexpr double kStickOff = 0.3;
  // The class the band shows first: the beginners'.
  static constexpr int kFirstClass = 9;

  // What a button pressed does while the game waits for `waiting`, paused or not, or while
  // the core is `asking` about a game cut short (RealtimeCore::asking()).
  PadAction buttonDown(PadButton button, KeyWait waiting, bool paused, bool asking = false);
  // What the left stick moved to (x, y), each from -1 to 1, y downwards, does: a steering key
  // when it comes to point another way in play.
  PadAction stickMoved(double x, double y, KeyWait waiting, bool paused);

  // Carries out `action` on the core.
  static void act(RealtimeCore& core, const PadAction& action);

  // The class the band on the briefing shows, or -1 when there is no band (the briefing does
  // not wait, or no pad is there).
  int bandClass(KeyWait waiting) const {
    return waiting == KeyWait::kClass && padsThere_ ? shownClass_ : -1;
  }
  // Pads came or went: whether any is there now.
  void padsThere(bool any) { padsThere_ = any; }

 private:
  PadAction steer(PadButton direction, KeyWait waiting, bool paused);

  int shownClass_ = kFirstClass;
  bool padsThere_ = false;
  int stickPoints_ = -1;  // the PadButton the stick points to, -1 in the middle
};

// The band's 80 cells for class `playerClass` (code page 866).
std::string classBandText(int playerClass);

}  // namespace vurek
