// Draws a picture as SDL's software renderer shows it in a window of a given size, for the
// presenter's pixel test: `window_capture PICTURE.png BACKGROUND WIDTH HEIGHT square|wide OUT.png`.
// PICTURE is the 640 x 350 picture in its colours, BACKGROUND the EGA colour of its border.
//
// The steps are those the window took before it drew into its surface itself: the picture as a
// texture, the window cleared to the border colour, the picture enlarged by whole multiples with
// nearest pixels into a target texture, and that texture scaled smoothly into the largest
// rectangle of the right proportions.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"

namespace {

using namespace vurek;

// Fills `rgb` row by row from the top, one 0x00RRGGBB word a pixel. That is the layout of
// SDL_PIXELFORMAT_RGB888, so main can hand the vector to SDL_UpdateTexture as it is. `rgb` is left
// untouched when the read fails or the size is not that of the picture.
bool readRgb(const char* path, std::vector<std::uint32_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  if (image.width != kPictureWidth || image.height != kPictureHeight) return false;
  // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer from it: three
  // bytes a pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  rgb.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    // Bytes 170, 85, 0 become 0xAA5500.
    rgb[i] =
        std::uint32_t{bytes[i * 3]} << 16 | std::uint32_t{bytes[i * 3 + 1]} << 8 | bytes[i * 3 + 2];
  }
  return true;
}

// Takes the pixels as 32-bit words with red in bits 16-23, so the surface must have the format
// main creates it with; the top byte is dropped. Returns false when libpng cannot write the file.
bool writeSurface(SDL_Surface* surface, const char* path) {
  std::vector<png_byte> bytes(static_cast<std::size_t>(surface->w) * surface->h * 3);
  for (int y = 0; y < surface->h; ++y) {
    // Rows lie `pitch` bytes apart, which may be more than w * 4, so the step is made on a byte
    // pointer before the cast.
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < surface->w; ++x) {
      png_byte* out = &bytes[(static_cast<std::size_t>(y) * surface->w + x) * 3];
      out[0] = static_cast<png_byte>(row[x] >> 16);
      out[1] = static_cast<png_byte>(row[x] >> 8);
      out[2] = static_cast<png_byte>(row[x]);
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(surface->w);
  image.height = static_cast<png_uint_32>(surface->h);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path, 0, bytes.data(), surface->w * 3, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: window_capture PICTURE.png BACKGROUND WIDTH HEIGHT square|wide OUT.png\n");
    return 2;
  }
  std::vector<std::uint32_t> rgb;
  if (!readRgb(argv[1], rgb)) {
    std::fprintf(stderr, "cannot read a 640 x 350 picture from %s\n", argv[1]);
    return 1;
  }
  const int background = std::atoi(argv[2]);
  const int outWidth = std::atoi(argv[3]);
  const int outHeight = std::atoi(argv[4]);
  // Any word other than "square" selects the 4:3 shape.
  const bool squarePixels = std::string(argv[5]) == "square";

  // The software renderer draws straight into this surface's memory, where writeSurface later
  // reads it. Each step is skipped when the one before failed, so the single check of `picture`
  // covers all three.
  SDL_Surface* target =
      SDL_CreateRGBSurfaceWithFormat(0, outWidth, outHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
  SDL_Texture* picture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   kPictureWidth, kPictureHeight)
               : nullptr;
  if (!picture) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
  SDL_UpdateTexture(picture, nullptr, rgb.data(), kPictureWidth * 4);

  const double aspect = squarePixels ? double(kPictureWidth) / kPictureHeight : 4.0 / 3.0;
  SDL_Rect place{0, 0, outWidth, outHeight};
  // The side with room to spare is cut. For 1000 x 700 at 4:3, 700 * 4 / 3 = 933.3 is less than
  // 1000, so the place is 933 x 700 with x = 67 / 2 = 33; the odd pixel of border goes to the
  // right.
  if (outWidth > outHeight * aspect) {
    place.w = std::max(1, static_cast<int>(std::lround(outHeight * aspect)));
  } else {
    place.h = std::max(1, static_cast<int>(std::lround(outWidth / aspect)));
  }
  place.x = (outWidth - place.w) / 2;
  place.y = (outHeight - place.h) / 2;

  const std::uint32_t border = egaColour(background);
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, border >> 16 & 0xFF, border >> 8 & 0xFF, border & 0xFF, 255);
  SDL_RenderClear(renderer);
  // Rounds up, so the smooth step never has to enlarge: a place of 933 x 700 gives (933 + 639) /
  // 640 = 2 and (700 + 349) / 350 = 2, a texture of 1280 x 700.
  const int timesX = std::max(1, (place.w + kPictureWidth - 1) / kPictureWidth);
  const int timesY = std::max(1, (place.h + kPictureHeight - 1) / kPictureHeight);
  SDL_Texture* enlarged = nullptr;
  // At an exact multiple the nearest-pixel copy is already the final picture, and no second
  // texture is needed.
  if (place.w == timesX * kPictureWidth && place.h == timesY * kPictureHeight) {
    SDL_RenderCopy(renderer, picture, nullptr, &place);
  } else {
    enlarged = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                 timesX * kPictureWidth, timesY * kPictureHeight);
    SDL_SetTextureScaleMode(enlarged, SDL_ScaleModeLinear);
    SDL_SetRenderTarget(renderer, enlarged);
    SDL_RenderCopy(renderer, picture, nullptr, nullptr);
    // Back to the window's surface; otherwise the next copy would go into the texture that it
    // reads from.
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderCopy(renderer, enlarged, nullptr, &place);
  }
  SDL_RenderPresent(renderer);
  // SDL queues drawing commands, and they must have run before the surface's memory is read.
  SDL_RenderFlush(renderer);

  const bool written = writeSurface(target, argv[6]);
  if (enlarged) SDL_DestroyTexture(enlarged);
  // Textures go before the renderer that owns them, and the surface last, because the renderer
  // draws into it.
  SDL_DestroyTexture(picture);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
  if (!written) {
    std::fprintf(stderr, "cannot write %s\n", argv[6]);
    return 1;
  }
  return 0;
}
