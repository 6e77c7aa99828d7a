#pragma once
// The display font: an 8 x 14 glyph for every code page 866 byte (bit 7 of a line is the leftmost
// pixel), and the Unicode character each byte stands for. Both are made at build time from the
// Terminus bold console font.

namespace vurek {

extern const unsigned char kFontGlyphs[256][14];
extern const char32_t kCp866Unicode[256];

}  // namespace vurek
