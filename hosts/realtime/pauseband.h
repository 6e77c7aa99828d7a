#pragma once
// The band a front end shows across the middle of the picture while the game is paused: one
// row of cells in the game's own glyphs, yellow (value 14) on red (value 4). It is drawn over a
// copy of the picture, never into the console's own (withBands).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The notes shown over the title for a while as the program starts (what was wrong in the
// settings file): each line (UTF-8) folded into rows of the band's kind, at most kMostNoteRows
// (the last then says that there is more), drawn from the bottom row up.
constexpr int kMostNoteRows = 6;
constexpr std::int64_t kNotesShownNanos = 8'000'000'000;
std::vector<std::string> noteRows(const std::vector<std::string>& lines);
void drawNoteRows(Display& shown, const std::vector<std::string>& rows);

// The bands a front end shows over its picture: the pause's while paused, else `note` in its
// place when there is one (the gamepad's class band); and `belowPause`, a row under the pause's
// band, when there is one; and `notes` at the bottom (noteRows) while they are shown. Texts in
// code page 866 (bandText).
struct Bands {
  bool paused = false;
  std::string note;
  std::string belowPause;
  std::vector<std::string> notes = {};
  bool any() const { return paused || !note.empty() || !notes.empty(); }
};
// `picture` itself when no band stands; else a copy of it in `copy` (made when there is none)
// with the bands drawn over.
const Display& withBands(const Display& picture, const Bands& bands,
                         std::unique_ptr<Display>& copy);

}  // namespace vurek
