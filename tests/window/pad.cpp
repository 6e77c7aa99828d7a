// The game in the window with a virtual gamepad attached (SDL's virtual joystick, a game
// controller of SDL's own mapping), for the window's gamepad test and its idle-cost benchmark:
//   window_pad [--pad] [window options]
// With --pad the pad is attached before the window opens, and standard input drives it, one
// command a line:
//   down BUTTON | up BUTTON    a button (SDL_GameControllerButton: 0 south, 1 east, 6 start,
//                              9 left shoulder, 10 right shoulder, 11-14 D-pad up, down, left,
//                              right) goes down or up
//   axis AXIS VALUE            an axis (0 left stick x, 1 left stick y) to VALUE (-32768-32767)
// Without --pad it is the game as vurek plays it.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "hosts/window/window.h"

namespace {

SDL_Joystick* attachPad() {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
  desc.name = "vurek test pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return nullptr;
  return SDL_JoystickOpen(index);
}

void drive(SDL_Joystick* pad) {
  char line[128];
  while (std::fgets(line, sizeof line, stdin)) {
    int which = 0, value = 0;
    if (std::sscanf(line, "down %d", &which) == 1) {
      SDL_JoystickSetVirtualButton(pad, which, SDL_PRESSED);
    } else if (std::sscanf(line, "up %d", &which) == 1) {
      SDL_JoystickSetVirtualButton(pad, which, SDL_RELEASED);
    } else if (std::sscanf(line, "axis %d %d", &which, &value) == 2) {
      SDL_JoystickSetVirtualAxis(pad, which, static_cast<Sint16>(value));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool withPad = !arguments.empty() && arguments.front() == "--pad";
  if (withPad) arguments.erase(arguments.begin());
  vurek::Options options;
  std::string error;
  if (!vurek::parseOptions(arguments, options, error)) {
    std::fprintf(stderr, "window_pad: %s\n", error.c_str());
    return 2;
  }
  SDL_Joystick* pad = nullptr;
  if (withPad) {
    pad = attachPad();
    if (!pad) {
      std::fprintf(stderr, "window_pad: no virtual pad: %s\n", SDL_GetError());
      return 2;
    }
    std::thread(drive, pad).detach();  // ends with the program
  }
  return vurek::runWindowWith(options, vurek::runGame);
}
