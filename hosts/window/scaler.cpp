/*
 * Works out which picture pixels each window pixel shows, and draws blocks of character cells from
 * that. The constructor places the picture and builds two tables per axis: one from window to
 * picture, used for drawing, and one back from picture to window, used to find the rectangle that
 * given cells touch. The methods change none of this, so a new window size needs a new object.
 * draw() looks up its rectangle first, then picks copying, nearest pixels or mixing row by row;
 * drawBorder() fills what lies outside the picture.
 */
#include "hosts/window/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vurek {

namespace {

constexpr int kWeightBits = 7;
constexpr int kWeightOne = 1 << kWeightBits;  // 128
constexpr std::int64_t kFixedOne = 1 << 16;

}  // namespace

Scaler::Scaler(int windowWidth, int windowHeight, bool squarePixels)
    : windowWidth_(std::max(1, windowWidth)), windowHeight_(std::max(1, windowHeight)) {
  const double aspect = squarePixels ? double(kPictureWidth) / kPictureHeight : 4.0 / 3.0;
  place_ = PixelRect{0, 0, windowWidth_, windowHeight_};
  // Whichever side is too long gives way. At 1920 x 1080 and 4:3, 1080 x 4/3 = 1440 is less than
  // 1920, so the picture is 1440 wide with 240 pixels of border on each side.
  if (windowWidth_ > windowHeight_ * aspect) {
    place_.width = std::max(1, static_cast<int>(std::lround(windowHeight_ * aspect)));
  } else {
    place_.height = std::max(1, static_cast<int>(std::lround(windowWidth_ / aspect)));
  }
  place_.x = (windowWidth_ - place_.width) / 2;
  place_.y = (windowHeight_ - place_.height) / 2;
  buildTaps(kPictureWidth, place_.width, columnTaps_, columnSpans_);
  buildTaps(kPictureHeight, place_.height, rowTaps_, rowSpans_);
}

// The picture is first enlarged `times`-fold with nearest pixels (source position in 16.16 fixed
// point, starting half a step in), then that enlargement is scaled to the place's size: each
// window pixel's centre in the enlargement's fixed point, its whole part the first pixel mixed
// (clamped to the edges) and its next 7 bits the weight of the pixel after it.
void Scaler::buildTaps(int pictureSize, int placeSize, std::vector<Tap>& taps,
                       std::vector<Span>& spans) {
  // Rounds up: 640 columns on 1440 give 2079 / 640 = 3, an enlargement to 1920; on 1280 they give
  // exactly 2, and then the weights all come out 0.
  const int times = std::max(1, (placeSize + pictureSize - 1) / pictureSize);
  const int enlarged = times * pictureSize;

  const std::int64_t nearestStep = (std::int64_t{pictureSize} << 16) / enlarged;
  auto pictureIndex = [&](std::int64_t index) {
    return static_cast<int>((nearestStep / 2 + index * nearestStep) >> 16);
  };

  // 1920 on 1440 gives 87381, about 1.333. The shift is done in 32 bits, so `enlarged` must stay
  // below 65536.
  const auto step = static_cast<std::int64_t>((static_cast<std::uint32_t>(enlarged) << 16) /
                                              static_cast<std::uint32_t>(placeSize));
  // The centre of window pixel 0 less half an enlarged pixel, rounded: 87381 / 2 - 32768 gives
  // 10923, about 0.167.
  const std::int64_t start = ((step * (kFixedOne / 2) + 0x8000) >> 16) - kFixedOne / 2;

  taps.assign(placeSize, Tap{});
  // A `from` past the end and a `to` before the start mark a picture pixel not shown yet; min and
  // max below then take its first use as it is. In a shrunk picture some stay that way.
  spans.assign(pictureSize, Span{placeSize, -1});
  for (int i = 0; i < placeSize; ++i) {
    const std::int64_t position = start + i * step;
    int first = 0, weight = 0;
    if (position < 0) {
      first = 0;
    } else if ((position >> 16) > enlarged - 2) {
      first = enlarged - 1;
    } else {
      first = static_cast<int>(position >> 16);
      weight = static_cast<int>((position >> (16 - kWeightBits)) & (kWeightOne - 1));
    }
    Tap tap{pictureIndex(first), pictureIndex(weight > 0 ? first + 1 : first), weight};
    // Both neighbours can come from one picture pixel. In the 1440 example window column 1 lies
    // between enlarged columns 1 and 2, both picture column 0, so its weight of 64 is dropped;
    // window column 2 mixes picture columns 0 and 1 with weights 22 and 106. Zero weights let
    // draw() take its shorter ways.
    if (tap.second == tap.first) tap.weight = 0;
    taps[i] = tap;
    for (int used : {tap.first, tap.weight > 0 ? tap.second : tap.first}) {
      spans[used].from = std::min(spans[used].from, i);
      spans[used].to = std::max(spans[used].to, i);
    }
  }
}

// Includes window pixels that only mix in a cell's edge, so that redrawing a changed cell leaves
// no old colour in the blend beside it.
PixelRect Scaler::windowRectOf(const CellRect& cells) const {
  if (cells.empty()) return {};
  auto range = [](const std::vector<Span>& spans, int from, int to, int& low, int& high) {
    low = INT32_MAX;
    high = -1;
    for (int index = from; index <= to; ++index) {
      if (spans[index].to < spans[index].from) continue;
      low = std::min(low, spans[index].from);
      high = std::max(high, spans[index].to);
    }
  };
  const int top = std::clamp(cells.top, 1, kScreenRows);
  const int bottom = std::clamp(cells.bottom, 1, kScreenRows);
  const int left = std::clamp(cells.left, 1, kScreenColumns);
  const int right = std::clamp(cells.right, 1, kScreenColumns);
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // Cells count from 1: with glyphs 8 wide, cell column 3 is picture columns 16 to 23.
  range(columnSpans_, (left - 1) * kGlyphWidth, right * kGlyphWidth - 1, x0, x1);
  range(rowSpans_, (top - 1) * kGlyphHeight, bottom * kGlyphHeight - 1, y0, y1);
  if (x1 < x0 || y1 < y0) return {};
  return PixelRect{place_.x + x0, place_.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

PixelRect Scaler::draw(const Display& shown, const CellRect& cells, std::uint32_t* window,
                       int pitch) const {
  const PixelRect drawn = windowRectOf(cells);
  if (drawn.empty()) return drawn;

  // A colour with a channel in each 16-bit lane (red, green, blue from the top): two of them
  // mixed with weights that add up to 128 keep every lane below 2^15.
  std::uint32_t rgb[16];
  std::uint64_t lanes[16];
  for (int value = 0; value < 16; ++value) {
    rgb[value] = pixelColour(shown, value);
    lanes[value] = std::uint64_t{rgb[value] >> 16 & 0xFF} << 32 |
                   std::uint64_t{rgb[value] >> 8 & 0xFF} << 16 | (rgb[value] & 0xFF);
  }
  constexpr std::uint64_t kLaneBytes = 0x0000'00FF'00FF'00FF;
  auto packed = [](std::uint64_t mixed) {  // a mix of weight 128 back to 0xRRGGBB
    // The shift pushes low bits of one lane into the top of the lane below; the mask removes them.
    const std::uint64_t channels = (mixed >> kWeightBits) & kLaneBytes;
    return static_cast<std::uint32_t>((channels >> 16 & 0xFF0000) | (channels >> 8 & 0xFF00) |
                                      (channels & 0xFF));
  };

  const int fromColumn = drawn.x - place_.x;
  const int toColumn = fromColumn + drawn.width - 1;
  const int fromPicture = columnTaps_[fromColumn].first;
  const int toPicture = std::max(columnTaps_[toColumn].first, columnTaps_[toColumn].second);
  std::vector<std::uint64_t> mixed(static_cast<std::size_t>(toPicture - fromPicture + 1));
  bool across = false;  // some window column mixes two picture columns
  for (int column = fromColumn; column <= toColumn; ++column) {
    across = across || columnTaps_[column].weight != 0;
  }

  const Tap* previous = nullptr;
  for (int y = drawn.y; y < drawn.y + drawn.height; ++y) {
    const Tap& row = rowTaps_[y - place_.y];
    std::uint32_t* out = window + static_cast<std::ptrdiff_t>(y) * pitch + drawn.x;
    // When this row mixes the same picture rows as the one above, that one is already right and is
    // copied. This relies on drawing from top to bottom.
    if (previous && previous->first == row.first && previous->second == row.second &&
        previous->weight == row.weight) {
      std::memcpy(out, out - pitch, static_cast<std::size_t>(drawn.width) * sizeof *out);
      continue;
    }
    previous = &row;

    const std::uint8_t* upper = shown.pixels[row.first];
    if (row.weight == 0 && !across) {  // nearest pixels: no mixing at all
      for (int column = fromColumn; column <= toColumn; ++column) {
        *out++ = rgb[upper[columnTaps_[column].first] & 15];
      }
      continue;
    }
    // Down the two rows first, then across the two columns.
    const std::uint8_t* lower = shown.pixels[row.second];
    const std::uint64_t lowerWeight = static_cast<std::uint64_t>(row.weight);
    const std::uint64_t upperWeight = kWeightOne - lowerWeight;
    for (int x = fromPicture; x <= toPicture; ++x) {
      mixed[x - fromPicture] =
          lanes[upper[x] & 15] * upperWeight + lanes[lower[x] & 15] * lowerWeight;
    }
    const std::uint64_t* mix = mixed.data() - fromPicture;
    if (!across) {
      for (int column = fromColumn; column <= toColumn; ++column) {
        *out++ = packed(mix[columnTaps_[column].first]);
      }
      continue;
    }
    for (int column = fromColumn; column <= toColumn; ++column) {
      const Tap& tap = columnTaps_[column];
      const std::uint64_t a = mix[tap.first];
      if (tap.weight == 0) {
        *out++ = packed(a);
        continue;
      }
      const std::uint64_t b = mix[tap.second];
      const auto right = static_cast<std::uint32_t>(tap.weight);
      const std::uint32_t left = kWeightOne - right;
      // A lane holds up to 255 x 128 = 32640, and that times 128 no longer fits 16 bits, so each
      // channel is widened on its own. Both weights come off in one shift by 14: from black to
      // white at weight 106, 32640 x 106 >> 14 = 211.
      auto channel = [&](int shift) {
        const auto first = static_cast<std::uint32_t>(a >> shift & 0xFFFF);
        const auto second = static_cast<std::uint32_t>(b >> shift & 0xFFFF);
        return (first * left + second * right) >> (2 * kWeightBits);
      };
      *out++ = channel(32) << 16 | channel(16) << 8 | channel(0);
    }
  }
  return drawn;
}

void Scaler::drawBorder(std::uint32_t colour, std::uint32_t* window, int pitch) const {
  auto fill = [&](int x, int y, int width, int height) {
    for (int row = y; row < y + height; ++row) {
      std::fill_n(window + static_cast<std::ptrdiff_t>(row) * pitch + x, width, colour);
    }
  };
  // Top and bottom run the full width, the sides only the picture's height, so no pixel is filled
  // twice.
  fill(0, 0, windowWidth_, place_.y);
  fill(0, place_.y + place_.height, windowWidth_, windowHeight_ - place_.y - place_.height);
  fill(0, place_.y, place_.x, place_.height);
  fill(place_.x + place_.width, place_.y, windowWidth_ - place_.x - place_.width, place_.height);
}

}  // namespace vurek
