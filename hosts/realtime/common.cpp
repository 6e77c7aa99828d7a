#include "hosts/realtime/common.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "hosts/realtime/keeper.h"

namespace vurek {

std::int64_t steadyNowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool loadReplay(const std::string& file, std::vector<ScriptCommand>& script, int game) {
  if (file.empty()) return true;
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "vurek: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  std::string error;
  if (!readScript(in, script, error)) {
    std::fprintf(stderr, "vurek: %s %s\n", file.c_str(), error.c_str());
    return false;
  }
  if (game != 0 && !replayHasGame(script, game, error)) {
    std::fprintf(stderr, "vurek: %s: %s\n", file.c_str(), error.c_str());
    return false;
  }
  return true;
}

int exitStatusOf(int status, int endSignal) {
  return endSignal != 0 ? 128 + endSignal : status;
}

}  // namespace vurek
