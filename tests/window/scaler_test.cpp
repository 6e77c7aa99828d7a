/*
 * Compares what the scaler draws with stored window pictures, and partial redraws with full ones.
 * A PNG is turned back into pixel values by displayOf, drawn by drawWhole into a plain pixel
 * buffer, and compared by firstDifference, whose text names the first wrong pixel. The second test
 * draws a changed display over the window of the old one and expects the same buffer as a full
 * drawing gives.
 */
#include "hosts/window/scaler.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vurek {
namespace {

const std::string kPictures = std::string(VUREK_SOURCE_DIR) + "/tests/window/pictures/";

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
};

// A failed read is recorded as a test failure and gives an image of 0 x 0.
Image readPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Image result;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path;
    return result;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot read " << path;
    return result;
  }
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(bytes.size() / 3);
  for (std::size_t i = 0; i < result.rgb.size(); ++i) {
    result.rgb[i] =
        std::uint32_t{bytes[i * 3]} << 16 | std::uint32_t{bytes[i * 3 + 1]} << 8 | bytes[i * 3 + 2];
  }
  return result;
}

// The display that shows this 640 x 350 picture on this background: each pixel gets a value
// that shows its colour.
std::unique_ptr<Display> displayOf(const Image& picture, int background) {
  auto shown = std::make_unique<Display>();
  // Mode and background are set before the search below, since pixelColour works from the display
  // it is given.
  shown->graphics = true;
  shown->background = background;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const std::uint32_t colour = picture.rgb[static_cast<std::size_t>(y) * kPictureWidth + x];
      // The lowest value that shows the colour is taken. A search that ends at 16 found none; the
      // expectation fails without stopping the loop, and `& 15` then stores 0.
      int value = 0;
      while (value < 16 && pixelColour(*shown, value) != colour) ++value;
      EXPECT_LT(value, 16) << "a colour no pixel value shows at " << x << "," << y;
      shown->pixels[y][x] = static_cast<std::uint8_t>(value & 15);
    }
  }
  return shown;
}

// Cell rows and columns count from 1, and both ends belong to the rectangle.
constexpr CellRect kWholeScreen{1, 1, kScreenRows, kScreenColumns};

std::vector<std::uint32_t> drawWhole(const Scaler& scaler, const Display& shown) {
  // The filler has a non-zero top byte, which no colour from readPng has, so a pixel that neither
  // call below writes shows up as a difference from a stored picture.
  std::vector<std::uint32_t> window(
      static_cast<std::size_t>(scaler.windowWidth()) * scaler.windowHeight(), 0xDEADBEEF);
  scaler.drawBorder(egaColour(shown.background), window.data(), scaler.windowWidth());
  scaler.draw(shown, kWholeScreen, window.data(), scaler.windowWidth());
  return window;
}

// The first pixel where two windows differ, as text, or "" when none does.
std::string firstDifference(const std::vector<std::uint32_t>& got,
                            const std::vector<std::uint32_t>& expected, int width) {
  if (got.size() != expected.size()) return "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == expected[i]) continue;
    std::ostringstream text;
    // With a width of 640, index 1285 is reported as 5,2. Positions are decimal, colours
    // hexadecimal.
    text << std::hex << "at " << std::dec << i % width << "," << i / width << ": " << std::hex
         << got[i] << " instead of " << expected[i];
    return text.str();
  }
  return "";
}

struct Case {
  std::string picture;
  int background;
  int width, height;
  std::string proportions;
  // For example "title-1000x700-wide.png". The background is not in the name, so cases that differ
  // only in it would share a file.
  std::string expectedFile() const {
    return picture + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
           proportions + ".png";
  }
};

std::vector<Case> cases() {
  std::ifstream in(kPictures + "cases.txt");
  std::vector<Case> result;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Case c;
    fields >> c.picture >> c.background >> c.width >> c.height >> c.proportions;
    result.push_back(c);
  }
  return result;
}

// The window shows every captured picture at every captured size pixel for pixel as SDL's
// software renderer drew it.
TEST(Scaler, DrawsTheCapturedPictures) {
  const std::vector<Case> all = cases();
  // An unreadable cases.txt gives an empty list; without this floor the test would pass having
  // compared nothing.
  ASSERT_GE(all.size(), 10u);
  for (const Case& c : all) {
    SCOPED_TRACE(c.expectedFile());
    const auto shown = displayOf(readPng(kPictures + c.picture + ".png"), c.background);
    const Image expected = readPng(kPictures + c.expectedFile());
    ASSERT_EQ(expected.width, c.width);
    ASSERT_EQ(expected.height, c.height);
    const Scaler scaler(c.width, c.height, c.proportions == "square");
    EXPECT_EQ(firstDifference(drawWhole(scaler, *shown), expected.rgb, c.width), "");
  }
}

// Redrawing only the changed cells leaves the window as drawing all of it would: the rectangle
// drawn reaches every window pixel the cells' pixels mix into, at any size.
TEST(Scaler, RedrawingChangedCellsEqualsDrawingAll) {
  const auto before = displayOf(readPng(kPictures + "title.png"), 15);
  const auto source = displayOf(readPng(kPictures + "briefing.png"), 15);
  // Two opposite corners, a block inside and a band across the full width.
  const CellRect changes[] = {{1, 1, 1, 1}, {7, 30, 9, 41}, {25, 80, 25, 80}, {12, 1, 13, 80}};
  // Whole multiples of the picture's width, a window smaller than the picture, and odd sizes where
  // window pixels mix several picture pixels.
  const int sizes[][2] = {{640, 480}, {1280, 960}, {1000, 700}, {161, 120}, {1917, 1079}};
  for (const auto& size : sizes) {
    for (const bool square : {false, true}) {
      const Scaler scaler(size[0], size[1], square);
      for (const CellRect& cells : changes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                     (square ? " square" : " wide") + " cells " + std::to_string(cells.top) + "," +
                     std::to_string(cells.left));
        auto after = std::make_unique<Display>(*before);
        for (int y = (cells.top - 1) * kGlyphHeight; y < cells.bottom * kGlyphHeight; ++y) {
          for (int x = (cells.left - 1) * kGlyphWidth; x < cells.right * kGlyphWidth; ++x) {
            // The XOR gives a value different from the source's and keeps values 0-15 within 0-15.
            after->pixels[y][x] = static_cast<std::uint8_t>(source->pixels[y][x] ^ 5);
          }
        }
        // The window starts with the old picture, so any pixel the partial drawing should have
        // reached but did not keeps its old colour and is found by the comparison.
        std::vector<std::uint32_t> window = drawWhole(scaler, *before);
        const PixelRect drawn = scaler.draw(*after, cells, window.data(), scaler.windowWidth());
        EXPECT_FALSE(drawn.empty());
        EXPECT_EQ(firstDifference(window, drawWhole(scaler, *after), scaler.windowWidth()), "");
        // A partial redraw must stay inside the picture's place and leave the border alone.
        const PixelRect place = scaler.place();
        EXPECT_GE(drawn.x, place.x);
        EXPECT_GE(drawn.y, place.y);
        EXPECT_LE(drawn.x + drawn.width, place.x + place.width);
        EXPECT_LE(drawn.y + drawn.height, place.y + place.height);
      }
    }
  }
}

}  // namespace
}  // namespace vurek
