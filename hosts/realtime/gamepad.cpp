/*
 * Turns button presses and stick positions into actions, and touches the game only when act() is
 * given one. What a press means follows from the state passed in with each call; the object itself
 * remembers the class shown, whether pads are there and where the stick last pointed. The D-pad
 * and the stick both go through steer(), so they obey the same rules.
 */
#include "hosts/realtime/gamepad.h"

#include <cmath>

#include "console/pckeys.h"
#include "hosts/keys/pckeypress.h"
#include "hosts/realtime/pauseband.h"

namespace vurek {

namespace {

PadAction only(PadAction::Kind kind) {
  return PadAction{kind, KeyPress{}};
}

PadAction pressOf(int usage) {
  // The result is dereferenced unchecked, so the usage must be one that pcKeyPress has a press
  // for.
  return PadAction{PadAction::kPress, *pcKeyPress(usage, {})};
}

int digitUsage(int digit) {
  return digit == 0 ? usb::kDigit0 : usb::kDigit1 + (digit - 1);
}

}  // namespace

PadAction Gamepad::steer(PadButton direction, KeyWait waiting, bool paused) {
  if (paused) return only(PadAction::kResume);
  if (waiting != KeyWait::kPlay) return {};
  switch (direction) {
    case PadButton::kUp:
      return pressOf(usb::kArrowUp);
    case PadButton::kDown:
      return pressOf(usb::kArrowDown);
    case PadButton::kLeft:
      return pressOf(usb::kArrowLeft);
    default:
      return pressOf(usb::kArrowRight);
  }
}

PadAction Gamepad::buttonDown(PadButton button, KeyWait waiting, bool paused, bool asking) {
  // The offer is looked at before everything else, so Start and the D-pad do nothing until it is
  // answered.
  if (asking) {
    if (button == PadButton::kSouth) return only(PadAction::kYes);
    return only(button == PadButton::kEast ? PadAction::kNo : PadAction::kNothing);
  }
  if (button == PadButton::kStart) return only(paused ? PadAction::kResume : PadAction::kPause);
  switch (button) {
    case PadButton::kUp:
    case PadButton::kDown:
    case PadButton::kLeft:
    case PadButton::kRight:
      return steer(button, waiting, paused);
    default:
      break;
  }
  if (paused) return only(PadAction::kResume);
  switch (waiting) {
    case KeyWait::kAnyKey:
    case KeyWait::kName:
      if (button == PadButton::kSouth) return pressOf(usb::kEnter);
      if (button == PadButton::kEast) return pressOf(usb::kEscape);
      return {};
    case KeyWait::kClass:
      // Only the class shown may be taken: Esc, Enter or a cursor key here would be class 0.
      if (button == PadButton::kSouth) return pressOf(digitUsage(shownClass_));
      if (button == PadButton::kLeftShoulder) {
        // Adding 9 steps back by one without going below zero: 9 becomes 18 % 10 = 8, and 0
        // becomes 9.
        shownClass_ = (shownClass_ + 9) % 10;
        return only(PadAction::kBandChanged);
      }
      if (button == PadButton::kRightShoulder) {
        shownClass_ = (shownClass_ + 1) % 10;
        return only(PadAction::kBandChanged);
      }
      return {};
    case KeyWait::kPlay:
    case KeyWait::kNothing:
      return {};
  }
  return {};
}

// The gap between the two limits keeps a trembling stick from repeating its key. Pushed to 0.6 it
// points; at 0.4 it still points there, and back at 0.6 it gives nothing new; only below 0.3 is
// the direction forgotten.
PadAction Gamepad::stickMoved(double x, double y, KeyWait waiting, bool paused) {
  const double far = std::max(std::fabs(x), std::fabs(y));
  if (far < kStickOff) {
    stickPoints_ = -1;
    return {};
  }
  if (far < kStickOn) return {};  // between the two: it keeps what it pointed to
  PadButton points;
  if (std::fabs(x) >= std::fabs(y)) {
    points = x < 0 ? PadButton::kLeft : PadButton::kRight;
  } else {
    points = y < 0 ? PadButton::kUp : PadButton::kDown;
  }
  if (static_cast<int>(points) == stickPoints_) return {};
  // Noted even when steer() has no use for it, so a stick already held over when play begins
  // steers only after it turns or is let go.
  stickPoints_ = static_cast<int>(points);
  return steer(points, waiting, paused);
}

void Gamepad::act(RealtimeCore& core, const PadAction& action) {
  switch (action.kind) {
    case PadAction::kPress:
      core.keyPressed(action.press);
      break;
    case PadAction::kPause:
      core.pause();
      break;
    case PadAction::kResume:
      core.resume();
      break;
    case PadAction::kYes:
    case PadAction::kNo:
      core.answerOffer(action.kind == PadAction::kYes);
      break;
    case PadAction::kNothing:
    // The class was already changed in buttonDown; only the front end has something to redraw.
    case PadAction::kBandChanged:
      break;
  }
}

std::string classBandText(int playerClass) {
  return bandText("ВАШ КЛАСС: " + std::to_string(playerClass) +
                  "   \u25c4 \u25ba плечевые кнопки, нижняя кнопка - играть");
}

}  // namespace vurek
