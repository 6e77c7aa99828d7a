// The WebAssembly builds write no PNG files (the page saves its picture through the canvas).
#include "hosts/headless/png.h"

namespace vurek {

bool writePicturePng(const Display&, const std::string&, std::string& error) {
  error = "this build writes no PNG files (use the native build)";
  return false;
}

}  // namespace vurek
