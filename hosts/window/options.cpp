/*
 * Turns the command line into the settings the window starts with, and holds the help text for the
 * same options. The parser walks the arguments once from left to right, sets a flag or takes the
 * argument that follows as a value, and stops at the first mistake with a message in `error`.
 * Numbers go through one strict check of form and range.
 */
#include "hosts/window/options.h"

#include <charconv>

namespace vurek {

namespace {

// Leaves `value` untouched unless the whole text is a number in range, both ends included.
bool wholeNumberIn(const std::string& text, int lowest, int highest, int& value) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, parsed);
  // from_chars stops at the first character that does not fit, so "2x" parses as 2 with `at` short
  // of `end` and is refused; a number too big for int comes back as an error.
  if (error != std::errc() || at != end || text.empty()) return false;
  if (parsed < lowest || parsed > highest) return false;
  value = parsed;
  return true;
}

}  // namespace

// `arguments` must not hold the program's name, as element 0 is already read as an option. On
// false, options read before the mistake stay set.
bool parseWindowOptions(const std::vector<std::string>& arguments, WindowOptions& options,
                        std::string& error) {
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& option = arguments[at];
    auto value = [&](std::string& into) {
      if (at + 1 >= arguments.size()) {
        error = option + " needs a value";
        return false;
      }
      // Moving `at` on here keeps the loop from reading the value as an option of its own.
      into = arguments[++at];
      return true;
    };
    std::string text;
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--version") {
      options.version = true;
    } else if (option == "--square-pixels") {
      options.squarePixels = true;
    } else if (option == "--fullscreen") {
      options.fullscreen = true;
    } else if (option == "--mute") {
      options.mute = true;
    } else if (option == "--scale") {
      if (!value(text)) return false;
      if (!wholeNumberIn(text, 1, 16, options.scale)) {
        error = "--scale takes a whole number from 1 to 16, not '" + text + "'";
        return false;
      }
    } else if (option == "--speed") {
      if (!value(text)) return false;
      if (!wholeNumberIn(text, 1, 100000, options.speedPercent)) {
        error = "--speed takes a whole percentage from 1 to 100000, not '" + text + "'";
        return false;
      }
    } else if (option == "--record") {
      if (!value(options.recordFile)) return false;
    } else if (option == "--replay") {
      if (!value(options.replayFile)) return false;
    } else if (option == "--trace") {
      if (!value(options.traceFile)) return false;
    } else {
      error = "unknown option " + option + " (see --help)";
      return false;
    }
  }
  return true;
}

const char* windowOptionsHelp() {
  return "  (no options)      play in a window\n"
         "  --scale N         start with a window of N x 640 by N x 480 pixels (default 2)\n"
         "  --square-pixels   show the 640 x 350 picture unstretched instead of at 4:3\n"
         "  --fullscreen      start in full screen (Alt+Enter toggles it)\n"
         "  --speed PERCENT   make the emulated machine faster or slower (default 100)\n"
         "  --mute            no sound\n"
         "  --record FILE     write the run as a script that --script and --replay can play\n"
         "  --replay FILE     play a script in the window at the real pace\n"
         "  --trace FILE      write timings of steps, keys and frames (for the benchmarks)";
}

}  // namespace vurek
