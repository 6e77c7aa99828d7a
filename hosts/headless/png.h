#pragma once
// The picture as a PNG file.
#include <string>

namespace vurek {

struct Display;

// Writes the 640 x 350 picture in the colours shown; false with `error` set on failure. A symbolic
// link is followed; a regular file is replaced whole by a rename (keeping its mode, and its owner
// where it can); a pipe or a device is written as it is. A failure removes or changes no file
// that was there before.
bool writePicturePng(const Display& shown, const std::string& path, std::string& error);

}  // namespace vurek
