// What a page costs that wakes at every frame through Asyncify: a loop that only sleeps 16 ms at
// a time, twelve calls deep, built like the game's page. The measurement of the page shows its
// main-thread busy time beside the game's.
#include <emscripten.h>

#include <stdexcept>
#include <string>

namespace {

struct Sleeper {
  virtual ~Sleeper() = default;
  virtual void sleep(int depth) {
    const std::string frame(20, 'x');
    if (depth == 0) return emscripten_sleep(16);
    sleep(depth - 1);
    if (frame.size() > 100) throw std::runtime_error(frame);
  }
};

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int vurek_sleep_loop() {
  Sleeper sleeper;
  try {
    for (;;) sleeper.sleep(12);
  } catch (...) {
    return 1;
  }
}
