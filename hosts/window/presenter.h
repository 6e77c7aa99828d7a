#pragma once
// The picture in the window. Only what changed is drawn: the cells the game changed since the
// last frame, straight from the display's pixel values into the window's surface (see
// scaler.h), and only that rectangle is pushed to the screen. Opening, an exposure, a new size,
// a full-screen switch and a new border colour redraw the whole window.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "hosts/options/options.h"
#include "hosts/window/scaler.h"

namespace vurek {

class Presenter {
 public:
  bool open(const Options& options, std::string& error);
  void close();
  void toggleFullscreen();
  // The next present() redraws the whole window (it was exposed or resized).
  void repaintAll() { repaintAll_ = true; }

  std::int64_t refreshNanos() const { return refreshNanos_; }

  // Takes what changed of the display's picture and shows it.
  void present();
  // Shows `still` in place of the display's picture from now on (the picture as the ending
  // found it, with a fatal error's report on it); present() then redraws only that.
  void presentStill(const Display& still);

  // Shows the pause's band over the picture (and the title's suffix) or takes them away.
  // `band`: the band's 80 cells (the pause's, or a question in its place).
  void showPause(bool paused, const std::string& band);
  // Shows a band of other words (code page 866, 80 cells) where the pause's goes, while not
  // paused; empty: none.
  void showNote(const std::string& band);

  // The notes over the title (noteRows), until this time on the steady clock (INT64_MAX: none
  // shown); endNotes() takes them away.
  std::int64_t notesDeadline() const { return notes_.empty() ? INT64_MAX : notesUntil_; }
  void endNotes();

  std::uint64_t presents() const { return presents_; }
  std::int64_t presentNanos() const { return presentNanos_; }

 private:
  bool squarePixels_ = false;
  SDL_Window* window_ = nullptr;
  std::int64_t refreshNanos_ = 1'000'000'000 / 60;
  // The picture as the window shows it.
  std::unique_ptr<Display> shown_;
  // The surface drawn on last, and how the picture fills it.
  SDL_Surface* surface_ = nullptr;
  std::optional<Scaler> scaler_;
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  bool still_ = false;
  bool paused_ = false;
  std::string note_;                // the band shown while not paused
  std::vector<std::string> notes_;  // the notes at the bottom, while they are shown
  std::int64_t notesUntil_ = 0;
  std::string band_;                 // the band shown while paused
  std::unique_ptr<Display> banded_;  // the picture with the pause's band over it
  // Drawn on first when the window's surface has pixels other than 0x00RRGGBB.
  SDL_Surface* shadow_ = nullptr;
  int border_ = -1;
  bool repaintAll_ = true;
  std::uint64_t presents_ = 0;
  std::int64_t presentNanos_ = 0;
};

}  // namespace vurek
