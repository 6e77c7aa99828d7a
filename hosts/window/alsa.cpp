#include "hosts/window/alsa.h"

#include <SDL.h>

namespace vurek {

namespace {

extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

}  // namespace

void silenceAlsaMessages() {
  // Loaded for the rest of the run, as SDL keeps it.
  static void* library = SDL_LoadObject("libasound.so.2");
  if (!library) {
    SDL_ClearError();
    return;
  }
  auto setHandler =
      reinterpret_cast<SetErrorHandler>(SDL_LoadFunction(library, "snd_lib_error_set_handler"));
  if (setHandler) setHandler(&ignoreAlsaMessage);
}

}  // namespace vurek
