#pragma once
// The picture in the window: enlarged by whole numbers of pixels with no smoothing, then scaled
// once, smoothly, into the largest rectangle of the right proportions; the rest of the window
// shows the border colour.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"
#include "hosts/window/options.h"

namespace vurek {

class Presenter {
 public:
  bool open(const WindowOptions& options, std::string& error);
  void close();
  void toggleFullscreen();

  std::int64_t refreshNanos() const { return refreshNanos_; }

  // Takes the display's picture and shows it.
  void present();

  std::uint64_t presents() const { return presents_; }
  std::int64_t presentNanos() const { return presentNanos_; }

 private:
  void ensureEnlarged(int width, int height);

  bool squarePixels_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  SDL_Texture* enlarged_ = nullptr;
  int enlargedWidth_ = 0, enlargedHeight_ = 0;
  std::int64_t refreshNanos_ = 1'000'000'000 / 60;
  std::unique_ptr<Display> shown_;
  std::vector<std::uint32_t> rgb_;
  std::uint64_t presents_ = 0;
  std::int64_t presentNanos_ = 0;
};

}  // namespace vurek
