/*
 * Gives an SDL window its title and icon, reads its size and chooses the size it starts with. The
 * first two go through SDL and then, when the window turns out to be an X11 one, straight to the X
 * server through Xlib for what SDL's answer does not cover. Builds without X11, and windows of
 * another video driver, keep SDL's result. The starting size is plain arithmetic on the picture's
 * proportions and needs no window.
 */
#include "hosts/window/desktop.h"

#include <SDL_syswm.h>

#include <algorithm>

#include "console/screen.h"
#include "hosts/icon/icon.h"

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VUREK_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace vurek {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VUREK_HAVE_X11)
// SDL compares the version in `info` with its own before filling it in, so SDL_VERSION has to come
// first. On false the two outputs are not to be used.
bool x11Of(SDL_Window* window, ::Display*& display, ::Window& x11Window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  x11Window = info.info.x11.window;
  return display != nullptr;
}
#endif

}  // namespace

void nameWindow(SDL_Window* window, const char* utf8Title) {
  SDL_SetWindowTitle(window, utf8Title);
  const IconPicture icon = gameIcon(2);
  // The surface borrows the pixels of `icon`, so `icon` must outlive it; the row length is in
  // bytes, four to a pixel.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(icon.argb.data()), icon.side,
                                         icon.side, 32, icon.side * 4, SDL_PIXELFORMAT_ARGB8888);
  if (surface) {
    SDL_SetWindowIcon(window, surface);  // SDL keeps a copy
    SDL_FreeSurface(surface);
  }
#if defined(SDL_VIDEO_DRIVER_X11) && defined(VUREK_HAVE_X11)
  ::Display* display = nullptr;
  ::Window x11Window = 0;
  if (x11Of(window, display, x11Window)) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8Title);
    // Counted in bytes, not characters, as the property's 8-bit format wants; a Cyrillic letter
    // takes two.
    const int length = static_cast<int>(SDL_strlen(utf8Title));
    XChangeProperty(display, x11Window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
    XChangeProperty(display, x11Window, XA_WM_ICON_NAME, utf8, 8, PropModeReplace, bytes, length);
    // And the desktop's own form, which SDL leaves as it was first set when the title changes.
    XChangeProperty(display, x11Window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, bytes, length);
    // Xlib only queues the changes; without the flush they could wait until something else sends
    // the queue.
    XFlush(display);
  }
#endif
}

// SDL's size is stored first, so it stands whenever the X server cannot be asked or gives no
// usable answer.
void realWindowSize(SDL_Window* window, int& width, int& height) {
  SDL_GetWindowSize(window, &width, &height);
#if defined(SDL_VIDEO_DRIVER_X11) && defined(VUREK_HAVE_X11)
  ::Display* display = nullptr;
  ::Window x11Window = 0;
  if (x11Of(window, display, x11Window)) {
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(display, x11Window, &root, &x, &y, &w, &h, &border, &depth) && w > 0 &&
        h > 0) {
      width = static_cast<int>(w);
      height = static_cast<int>(h);
    }
  }
#endif
}

StartingSize startingWindowSize(int scale, bool squarePixels, int usableWidth, int usableHeight) {
  const int pictureHeight = squarePixels ? kPictureHeight : kPictureWidth * 3 / 4;
  StartingSize size;
  size.width = scale * kPictureWidth;
  size.height = scale * pictureHeight;
  if (usableWidth <= 0 || usableHeight <= 0) return size;  // the desktop did not say
  if (size.width <= usableWidth && size.height <= usableHeight) return size;

  // Steps down one whole scale at a time, stopping at 1 even if that is still too large. With
  // `squarePixels` false, scale 3 is 1920 x 1440; on a usable 1920 x 1040 it ends at 2, 1280 x
  // 960.
  int fitting = scale;
  while (fitting > 1 &&
         (fitting * kPictureWidth > usableWidth || fitting * pictureHeight > usableHeight)) {
    --fitting;
  }
  const std::string wanted = std::to_string(size.width) + " x " + std::to_string(size.height);
  if (fitting * kPictureWidth <= usableWidth && fitting * pictureHeight <= usableHeight) {
    size.width = fitting * kPictureWidth;
    size.height = fitting * pictureHeight;
    size.note = "--scale " + std::to_string(scale) + " (" + wanted +
                ") does not fit the desktop's " + std::to_string(usableWidth) + " x " +
                std::to_string(usableHeight) + ": starting at --scale " + std::to_string(fitting) +
                " (" + std::to_string(size.width) + " x " + std::to_string(size.height) + ")";
  } else {
    // Not even scale 1 fits: the largest window of the picture's proportions that does.
    size.width = std::min(usableWidth, usableHeight * kPictureWidth / pictureHeight);
    // Worked out from the rounded-down width, so it cannot exceed the usable height: 600 x 400
    // usable at 4:3 gives a width of 533 and a height of 399.
    size.height = size.width * pictureHeight / kPictureWidth;
    size.note = "--scale " + std::to_string(scale) + " (" + wanted +
                ") does not fit the desktop's " + std::to_string(usableWidth) + " x " +
                std::to_string(usableHeight) + ": starting at " + std::to_string(size.width) +
                " x " + std::to_string(size.height);
  }
  return size;
}

}  // namespace vurek
