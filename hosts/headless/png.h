#pragma once
// The picture as a PNG file.
#include <string>

namespace vurek {

struct Display;

// Writes the 640 x 350 picture in the colours shown; false with `error` set on failure. A symbolic
// link is followed, as the record file's are (in a shared sticky folder only the player's own
// and the folder owner's); a regular file is replaced whole by a rename (keeping its mode, and
// its owner where it can); a pipe or a character device is written as it is, a block device or
// a disk's never. A failure removes or changes no file that was there before.
bool writePicturePng(const Display& shown, const std::string& path, std::string& error);

}  // namespace vurek
