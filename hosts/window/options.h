#pragma once
// The window's command-line options.
#include <string>
#include <vector>

namespace vurek {

struct WindowOptions {
  int scale = 2;              // starting window: scale x 640 by scale x 480 (4:3)
  bool squarePixels = false;  // show the 640 x 350 picture unstretched
  bool fullscreen = false;
  int speedPercent = 100;  // the emulated machine's pace
  bool mute = false;
  std::string recordFile;  // write the run as a script
  std::string replayFile;  // play a script at the real pace
  std::string traceFile;   // timings for the benchmarks
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. Returns false with a message in `error` for an
// unknown option or a bad value.
bool parseWindowOptions(const std::vector<std::string>& arguments, WindowOptions& options,
                        std::string& error);

// The option lines of --help.
const char* windowOptionsHelp();

}  // namespace vurek
