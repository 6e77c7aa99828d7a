/*
 * Polls SDL's game controllers at moments it picks itself and turns their events into actions on
 * the game core. readIfDue() has SDL queue the events and sets the time of the next read; handle()
 * is then given those events, keeps the list of open controllers and passes what Gamepad answers
 * to Gamepad::act. The two share next_ and lastUsed_, so an event brings the next read nearer.
 * Reading needs a successful start() and ends with stop().
 */
#include "hosts/window/gamepad.h"

#include <algorithm>

namespace vurek {

namespace {

// On false `out` is left unwritten, so the caller must test the result before it reads the button.
bool padButtonOf(Uint8 button, PadButton& out) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      out = PadButton::kSouth;
      return true;
    case SDL_CONTROLLER_BUTTON_B:
      out = PadButton::kEast;
      return true;
    case SDL_CONTROLLER_BUTTON_X:
      out = PadButton::kWest;
      return true;
    case SDL_CONTROLLER_BUTTON_Y:
      out = PadButton::kNorth;
      return true;
    case SDL_CONTROLLER_BUTTON_BACK:
      out = PadButton::kBack;
      return true;
    case SDL_CONTROLLER_BUTTON_START:
      out = PadButton::kStart;
      return true;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      out = PadButton::kLeftShoulder;
      return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      out = PadButton::kRightShoulder;
      return true;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      out = PadButton::kUp;
      return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      out = PadButton::kDown;
      return true;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      out = PadButton::kLeft;
      return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      out = PadButton::kRight;
      return true;
    default:
      return false;
  }
}

}  // namespace

void WindowPads::readByTheLoop() {
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
}

bool WindowPads::start(std::int64_t now) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  started_ = true;
  next_ = now;  // the pads there already are found at once
  return true;
}

void WindowPads::stop() {
  if (!started_) return;
  // The controllers are closed while the subsystem still runs, and the list is emptied so that no
  // closed pointer outlives it.
  for (SDL_GameController* controller : open_) SDL_GameControllerClose(controller);
  open_.clear();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  started_ = false;
}

void WindowPads::readIfDue(std::int64_t now, bool playing) {
  if (!started_ || now < next_) return;
  SDL_GameControllerUpdate();  // the joysticks' too, and the search for new ones
  if (open_.empty()) {
    next_ = now + kLookNanos;
  } else {
    // A pad used 2 s ago is read again in 10 ms; after 3 s without an event, and out of play, in
    // 50 ms. lastUsed_ starts at half of INT64_MIN so that this subtraction does not overflow.
    next_ = now + (playing || now - lastUsed_ < kBusyNanos ? kReadNanos : kIdleReadNanos);
  }
}

bool WindowPads::handle(const SDL_Event& event, RealtimeCore& core, std::int64_t now) {
  if (event.type >= SDL_CONTROLLERAXISMOTION && event.type <= SDL_CONTROLLERDEVICEREMAPPED) {
    lastUsed_ = now;
    // Taking the earlier time can only shorten a wait: one of 50 ms drops to 10 ms, and a nearer
    // deadline stays.
    next_ = std::min(next_, now + kReadNanos);
  }
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // `which` is a device index here, but an instance id in the removal event below.
      if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
        open_.push_back(controller);
      }
      pad_.padsThere(!open_.empty());
      return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
      SDL_GameController* gone = SDL_GameControllerFromInstanceID(event.cdevice.which);
      const auto at = std::find(open_.begin(), open_.end(), gone);
      if (gone && at != open_.end()) {
        SDL_GameControllerClose(gone);
        open_.erase(at);
      }
      pad_.padsThere(!open_.empty());
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN: {
      PadButton button;
      if (!padButtonOf(event.cbutton.button, button)) return false;
      Gamepad::act(core, pad_.buttonDown(button, core.waiting(), core.paused(), core.asking()));
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      if (event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX &&
          event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) {
        return false;
      }
      SDL_GameController* controller = SDL_GameControllerFromInstanceID(event.caxis.which);
      if (!controller) return false;
      // Both axes are read afresh, whichever one the event names, because stickMoved() takes the
      // whole position. SDL's range is -32768 to 32767, so the far left comes out slightly below
      // -1.
      const double x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0;
      const double y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0;
      Gamepad::act(core, pad_.stickMoved(x, y, core.waiting(), core.paused()));
      return false;
    }
    default:
      return false;
  }
}

std::string WindowPads::band(const RealtimeCore& core) const {
  const int shown = pad_.bandClass(core.waiting());
  // Only a negative number means no band; class 0 is shown.
  return shown < 0 ? std::string() : classBandText(shown);
}

}  // namespace vurek
