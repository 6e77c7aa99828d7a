#pragma once
// The window among the desktop's windows: its names, its icon, the size the display server
// really gave it, and the desktop's room for it.
#include <SDL.h>

#include <string>

namespace vurek {

// Gives the window its title and its icon. SDL writes the title's legacy form (WM_NAME on X11)
// in the locale's encoding, which garbles a Cyrillic title in the C locale; it is written again
// here as UTF-8, so that both names read the title whatever the locale.
void nameWindow(SDL_Window* window, const char* utf8Title);

// The window's size as the display server has it. After a full-screen switch that no window
// manager carried out, SDL's own idea of the size is that of the screen while the window kept
// its size; the picture is laid out for the real one. SDL's size where there is no other.
void realWindowSize(SDL_Window* window, int& width, int& height);

// The starting window size for `options`' scale: the largest whole scale not above it whose
// window fits the desktop's usable area (the screen less panels and docks), or, when not even
// scale 1 fits, the largest size of the picture's proportions that does. `note` tells what was
// cut down, empty when nothing was.
struct StartingSize {
  int width = 0;
  int height = 0;
  std::string note;
};
StartingSize startingWindowSize(int scale, bool squarePixels, int usableWidth, int usableHeight);

}  // namespace vurek
