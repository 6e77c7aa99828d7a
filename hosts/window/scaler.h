#pragma once
// How the 640 x 350 picture fills a window of a given size, and the drawing of it into the
// window's pixels, 0xRRGGBB each.
//
// The picture stands in the largest rectangle of the right proportions (4:3, or square pixels),
// centred; the rest of the window shows the border colour. In that rectangle the picture is
// enlarged by the least whole multiples that reach its size, with nearest pixels, and when that
// overshoots, scaled down smoothly: each window pixel mixes two rows and two columns of the
// enlarged picture with weights in 1/128. The mix is computed exactly as SDL 2.26's software
// renderer computes its linear stretch (on processors with SSE2), so that the window shows the
// same pixels whether it draws the picture itself or has SDL do it.
#include <cstdint>
#include <vector>

#include "console/screen.h"

namespace vurek {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

class Scaler {
 public:
  Scaler(int windowWidth, int windowHeight, bool squarePixels);

  int windowWidth() const { return windowWidth_; }
  int windowHeight() const { return windowHeight_; }
  // Where the picture stands in the window.
  const PixelRect& place() const { return place_; }

  // The window pixels that show these cells.
  PixelRect windowRectOf(const CellRect& cells) const;

  // Draws the window pixels that show these cells of `shown` into `window` (`pitch` pixels from
  // one row to the next); returns the rectangle drawn.
  PixelRect draw(const Display& shown, const CellRect& cells, std::uint32_t* window,
                 int pitch) const;
  // Fills the window around the picture with `colour`.
  void drawBorder(std::uint32_t colour, std::uint32_t* window, int pitch) const;

 private:
  // For each window row (or column) of the picture: the two picture rows (or columns) it mixes
  // and the second one's weight in 1/128 (the first one's is 128 minus that).
  struct Tap {
    int first;
    int second;
    int weight;
  };
  // The window rows (or columns) that show each picture row (or column): from, to (included).
  struct Span {
    int from;
    int to;
  };

  static void buildTaps(int pictureSize, int placeSize, std::vector<Tap>& taps,
                        std::vector<Span>& spans);

  int windowWidth_;
  int windowHeight_;
  PixelRect place_;
  std::vector<Tap> rowTaps_, columnTaps_;
  std::vector<Span> rowSpans_, columnSpans_;
};

}  // namespace vurek
