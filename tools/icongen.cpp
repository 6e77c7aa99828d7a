// Build step: writes the game's icon (hosts/icon/icon.h) as a PNG file.
//   icongen SCALE OUT.png     an icon of 32 x SCALE pixels a side
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/icon/icon.h"

int main(int argc, char** argv) {
  // A wrong argument count and a SCALE that is not a number both give 0, because atoi returns 0
  // when it finds no digits.
  const int scale = argc == 3 ? std::atoi(argv[1]) : 0;
  if (scale < 1) {
    std::fprintf(stderr, "usage: icongen SCALE OUT.png\n");
    return 2;
  }
  const vurek::IconPicture icon = vurek::gameIcon(scale);
  std::vector<png_byte> rgba(icon.argb.size() * 4);
  for (std::size_t i = 0; i < icon.argb.size(); ++i) {
    // Each pixel is a packed 0xAARRGGBB value, and the cast keeps its low eight bits: 0xFF102030
    // becomes the bytes 10 20 30 FF.
    rgba[i * 4] = static_cast<png_byte>(icon.argb[i] >> 16);
    rgba[i * 4 + 1] = static_cast<png_byte>(icon.argb[i] >> 8);
    rgba[i * 4 + 2] = static_cast<png_byte>(icon.argb[i]);
    rgba[i * 4 + 3] = static_cast<png_byte>(icon.argb[i] >> 24);
  }
  png_image image;
  // libpng needs the opaque pointer null and unused fields zero before the structure is used.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(icon.side);
  image.height = static_cast<png_uint_32>(icon.side);
  image.format = PNG_FORMAT_RGBA;
  // Rows are side * 4 bytes apart, with no padding.
  if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), icon.side * 4, nullptr)) {
    std::fprintf(stderr, "icongen: cannot write %s: %s\n", argv[2], image.message);
    png_image_free(&image);
    return 1;
  }
  return 0;
}
