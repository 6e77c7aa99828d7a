#pragma once
// The picture as a PNG file.
#include <string>

namespace vurek {

struct Display;

// Writes the 640 x 350 picture in the colours shown; false with `error` set on failure.
bool writePicturePng(const Display& shown, const std::string& path, std::string& error);

}  // namespace vurek
