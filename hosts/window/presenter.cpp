#include "hosts/window/presenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace vurek {

namespace {

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool Presenter::open(const WindowOptions& options, std::string& error) {
  squarePixels_ = options.squarePixels;
  const int width = options.scale * kPictureWidth;
  const int height = options.scale * (squarePixels_ ? kPictureHeight : kPictureWidth * 3 / 4);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("вурек", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             flags);
  if (!window_) return error = SDL_GetError(), false;
  SDL_SetWindowMinimumSize(window_, kPictureWidth / 4, kPictureHeight / 4);
  renderer_ =
      SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) return error = SDL_GetError(), false;
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               kPictureWidth, kPictureHeight);
  if (!picture_) return error = SDL_GetError(), false;
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  SDL_DisplayMode mode{};
  const int displayIndex = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) == 0 &&
      mode.refresh_rate > 0) {
    refreshNanos_ = 1'000'000'000 / mode.refresh_rate;
  }
  shown_ = std::make_unique<Display>();
  rgb_.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
  return true;
}

void Presenter::close() {
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (picture_) SDL_DestroyTexture(picture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  enlarged_ = picture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void Presenter::toggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Presenter::present() {
  const std::int64_t began = nowNanos();
  {
    std::lock_guard lock(displayMutex());
    *shown_ = display();
  }
  renderPicture(*shown_, rgb_.data());
  SDL_UpdateTexture(picture_, nullptr, rgb_.data(), kPictureWidth * 4);

  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  const double aspect = squarePixels_ ? double(kPictureWidth) / kPictureHeight : 4.0 / 3.0;
  SDL_Rect place{0, 0, outWidth, outHeight};
  if (outWidth > outHeight * aspect) {
    place.w = std::max(1, static_cast<int>(std::lround(outHeight * aspect)));
  } else {
    place.h = std::max(1, static_cast<int>(std::lround(outWidth / aspect)));
  }
  place.x = (outWidth - place.w) / 2;
  place.y = (outHeight - place.h) / 2;

  const std::uint32_t border = egaColour(shown_->background);
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, border >> 16 & 0xFF, border >> 8 & 0xFF, border & 0xFF, 255);
  SDL_RenderClear(renderer_);
  const int timesX = std::max(1, (place.w + kPictureWidth - 1) / kPictureWidth);
  const int timesY = std::max(1, (place.h + kPictureHeight - 1) / kPictureHeight);
  if (place.w == timesX * kPictureWidth && place.h == timesY * kPictureHeight) {
    SDL_RenderCopy(renderer_, picture_, nullptr, &place);  // whole multiples: no smoothing
  } else {
    ensureEnlarged(timesX * kPictureWidth, timesY * kPictureHeight);
    SDL_SetRenderTarget(renderer_, enlarged_);
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, enlarged_, nullptr, &place);
  }
  SDL_RenderPresent(renderer_);
  ++presents_;
  presentNanos_ += nowNanos() - began;
}

void Presenter::ensureEnlarged(int width, int height) {
  if (enlarged_ && enlargedWidth_ == width && enlargedHeight_ == height) return;
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  enlarged_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
  if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
  enlargedWidth_ = width;
  enlargedHeight_ = height;
}

}  // namespace vurek
