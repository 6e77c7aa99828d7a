/*
 * Draws the display's picture into the window's SDL surface and pushes the rectangles that were
 * touched. open() must succeed first, since it makes the window and the Display that present()
 * reads into. The other methods mostly just change state, such as the bands and the notes, and set
 * repaintAll_; the next present() acts on that flag and clears it when it gets through. Within
 * present() the order is layout, bands, choice of the target surface, drawing, then pushing.
 */
#include "hosts/window/presenter.h"

#include <algorithm>
#include <cstdio>

#include "hosts/place/place.h"
#include "hosts/realtime/common.h"
#include "hosts/realtime/pauseband.h"
#include "hosts/window/desktop.h"

namespace vurek {

namespace {

// Cells are counted from 1, and the last row and column are included.
constexpr CellRect kWholeScreen{1, 1, kScreenRows, kScreenColumns};

}  // namespace

bool Presenter::open(const Options& options, std::string& error) {
  squarePixels_ = options.squarePixels;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  const StartingSize size = startingWindowSize(options.scale, squarePixels_, usable.w, usable.h);
  // The note about the size is printed only to someone who asked for a scale; with the default it
  // is dropped.
  const bool scaleGiven =
      std::find(options.given.begin(), options.given.end(), "--scale") != options.given.end();
  if (!size.note.empty() && scaleGiven) std::fprintf(stderr, "vurek: %s\n", size.note.c_str());
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("вурек", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                             size.height, flags);
  if (!window_) return error = SDL_GetError(), false;
  nameWindow(window_, "вурек");
  SDL_SetWindowMinimumSize(window_, kPictureWidth / 4, kPictureHeight / 4);
  // After this failure window_ stays set, so close() still has the window to destroy.
  if (!SDL_GetWindowSurface(window_)) return error = SDL_GetError(), false;
  SDL_DisplayMode mode{};
  const int displayIndex = SDL_GetWindowDisplayIndex(window_);
  // SDL gives a rate of 0 when it is unknown, which must not be divided by; the default of 60 Hz
  // then stays. A rate of 144 gives 6,944,444 ns a frame.
  if (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0 &&
      mode.refresh_rate > 0) {
    refreshNanos_ = 1'000'000'000 / mode.refresh_rate;
  }
  shown_ = std::make_unique<Display>();
  notes_ = noteRows(withStartNotice(options.settingsProblems));
  notesUntil_ = steadyNowNanos() + kNotesShownNanos;
  return true;
}

void Presenter::endNotes() {
  if (notes_.empty()) return;
  notes_.clear();
  repaintAll_ = true;
}

// Only the shadow is freed by hand: the window's surface belongs to the window and goes with it,
// so surface_ is merely forgotten.
void Presenter::close() {
  if (shadow_) SDL_FreeSurface(shadow_);
  if (window_) SDL_DestroyWindow(window_);
  shadow_ = nullptr;
  surface_ = nullptr;
  window_ = nullptr;
}

void Presenter::toggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  repaintAll_ = true;
}

void Presenter::showPause(bool paused, const std::string& band) {
  // Without this test a caller repeating the same state would cause a full redraw each time.
  if (paused == paused_ && band == band_) return;
  band_ = band;
  paused_ = paused;
  nameWindow(window_, paused ? "вурек — пауза" : "вурек");
  repaintAll_ = true;
}

void Presenter::showNote(const std::string& band) {
  if (band == note_) return;
  note_ = band;
  repaintAll_ = true;
}

void Presenter::presentStill(const Display& still) {
  *shown_ = still;
  // From here on present() no longer takes changes from the game's display, so the still picture
  // is not overwritten.
  still_ = true;
  repaintAll_ = true;
  present();
}

void Presenter::present() {
  const std::int64_t began = steadyNowNanos();
  const ChangedCells changed = still_ ? ChangedCells{} : takeChangedPicture(*shown_);

  // The surface is made anew when the window's size changes. The picture is laid out for the
  // size the window really has, which after a full-screen switch may be less than the surface.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->w <= 0 || surface->h <= 0) return;
  if (repaintAll_ || surface != surface_ || !scaler_ || surface->w != surfaceWidth_ ||
      surface->h != surfaceHeight_) {
    int width = 0;
    int height = 0;
    realWindowSize(window_, width, height);
    // The scaler writes straight into the surface's memory, so its layout must not exceed the
    // surface. For a window of 1280 x 720 on a surface of 1920 x 1080 it is laid out for 1280 x
    // 720.
    width = std::clamp(width, 1, surface->w);
    height = std::clamp(height, 1, surface->h);
    if (surface != surface_ || !scaler_ || scaler_->windowWidth() != width ||
        scaler_->windowHeight() != height) {
      scaler_.emplace(width, height, squarePixels_);
      repaintAll_ = true;
    }
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
  }
  // The border is painted only in a full redraw, so a new background colour has to force one.
  if (shown_->background != border_) repaintAll_ = true;
  // The bands are drawn over a copy of the picture; the picture itself stays. A question in
  // the pause's place (the offer of a game cut short) stands where the pause's band would.
  const bool question = paused_ && band_ != pauseBandText();
  // Drawing from this copy keeps a band whole when cells beneath it change. A question takes the
  // note's place and turns the pause's band off; a still picture gets neither the note nor the
  // notes.
  const Display* source = &withBands(*shown_,
                                     Bands{.paused = paused_ && !question,
                                           .note = question ? band_
                                                   : still_ ? ""
                                                            : note_,
                                           .belowPause = "",
                                           .notes = still_ ? std::vector<std::string>() : notes_},
                                     banded_);

  // The scaler writes 0x00RRGGBB pixels, so any other format goes by way of the shadow, and the
  // blit converts it.
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888;
  if (!direct && (!shadow_ || shadow_->w != surface->w || shadow_->h != surface->h)) {
    if (shadow_) SDL_FreeSurface(shadow_);
    shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
    if (!shadow_) return;
    // A new shadow holds nothing of the picture yet, so changed cells alone would not do.
    repaintAll_ = true;
  }
  SDL_Surface* target = direct ? surface : shadow_;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  auto* pixels = static_cast<std::uint32_t*>(target->pixels);
  // SDL's pitch is in bytes and the scaler's in 32-bit pixels: 2560 becomes 640.
  const int pitch = target->pitch / 4;
  // One rectangle a row is enough, as each group drawn below takes at least one row.
  SDL_Rect pushed[kScreenRows];
  int count = 0;
  if (repaintAll_) {
    border_ = shown_->background;
    scaler_->drawBorder(egaColour(border_), pixels, pitch);
    scaler_->draw(*source, kWholeScreen, pixels, pitch);
    pushed[count++] = SDL_Rect{0, 0, surface->w, surface->h};
  } else {
    // Rows whose changed columns are the same are drawn together.
    for (int row = 1; row <= kScreenRows; ++row) {
      const ChangedCells::Columns& columns = changed.rows[row - 1];
      if (columns.empty()) continue;
      int last = row;
      // rows[] counts from 0, so rows[last] is the row after `last`. If rows 5 to 7 changed in the
      // same columns, `last` goes from 5 to 7, one rectangle is drawn, and the outer loop goes on
      // at row 8.
      while (last < kScreenRows && changed.rows[last].left == columns.left &&
             changed.rows[last].right == columns.right) {
        ++last;
      }
      const PixelRect drawn =
          scaler_->draw(*source, CellRect{row, columns.left, last, columns.right}, pixels, pitch);
      if (!drawn.empty()) pushed[count++] = SDL_Rect{drawn.x, drawn.y, drawn.width, drawn.height};
      row = last;
    }
  }
  // SDL does not allow a blit from a locked surface, so this comes before the copying.
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (count > 0) {
    if (!direct) {
      for (int i = 0; i < count; ++i) {
        // SDL_BlitSurface writes the clipped rectangle back into its last argument; the copy keeps
        // pushed[] as it was for the update below.
        SDL_Rect to = pushed[i];
        SDL_BlitSurface(shadow_, &pushed[i], surface, &to);
      }
    }
    SDL_UpdateWindowSurfaceRects(window_, pushed, count);
    ++presents_;
  }
  // The early returns above skip this line, so a redraw that was asked for stays pending until a
  // frame gets through.
  repaintAll_ = false;
  presentNanos_ += steadyNowNanos() - began;
}

}  // namespace vurek
