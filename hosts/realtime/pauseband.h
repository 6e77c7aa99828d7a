#pragma once
// The band a front end shows across the middle of the picture while the game is paused: one
// row of cells in the game's own glyphs, yellow (value 14) on red (value 4). It is drawn over a
// copy of the picture, never into the console's own (withBands).
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace vurek {

constexpr int kPauseBandRow = 13;
constexpr int kPauseBandForeground = 14;  // yellow
constexpr int kPauseBandBackground = 4;   // red

// The band's 80 cells as code page 866 bytes, the words centred.
const std::string& pauseBandText();
// Draws the band into `shown`: the pixels of its row and its cells.
void drawPauseBand(Display& shown);
// The same band with other words (UTF-8, centred), for other notes over the picture.
std::string bandText(std::string_view utf8);
void drawBand(Display& shown, const std::string& text);
// Draws one more row of the band's kind: `text` (code page 866, centred) at `row`.
void drawBandRow(Display& shown, int row, const std::string& text);

// The bands a front end shows over its picture: the pause's while paused, else `note` in its
// place when there is one (the gamepad's class band, the terminal's word on the record file at
// the start); and `belowPause`, a row under the pause's band, and `belowNote`, one under the
// note, when there is one. Texts in code page 866 (bandText).
struct Bands {
  bool paused = false;
  std::string note;
  std::string belowPause;
  std::string belowNote = {};
  bool any() const { return paused || !note.empty(); }
};
// `picture` itself when no band stands; else a copy of it in `copy` (made when there is none)
// with the bands drawn over.
const Display& withBands(const Display& picture, const Bands& bands,
                         std::unique_ptr<Display>& copy);

}  // namespace vurek
