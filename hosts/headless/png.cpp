#include "hosts/headless/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/screen.h"

namespace vurek {

bool writePicturePng(const Display& shown, const std::string& path, std::string& error) {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
  renderPicture(shown, rgb.data());
  std::vector<png_byte> rows(rgb.size() * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    rows[i * 3] = static_cast<png_byte>(rgb[i] >> 16);
    rows[i * 3 + 1] = static_cast<png_byte>(rgb[i] >> 8);
    rows[i * 3 + 2] = static_cast<png_byte>(rgb[i]);
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPictureWidth;
  image.height = kPictureHeight;
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rows.data(), kPictureWidth * 3, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace vurek
