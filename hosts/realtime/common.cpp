/*
 * Helpers the real-time front ends share: a steady clock, replay loading, exit statuses and a look
 * at how SIGHUP is handled. They keep no state between calls, and loadReplay prints its own
 * failures, so a caller has only the bool to act on.
 */
#include "hosts/realtime/common.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hosts/realtime/keeper.h"
#include "hosts/script/link.h"

namespace vurek {

std::int64_t steadyNowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool loadReplay(const std::string& file, std::vector<ScriptCommand>& script, int game) {
  if (file.empty()) return true;
  std::string error;
  bool linked = false;
  std::string linkedRecording;
  if (!recordingOfArgument(file, linked, linkedRecording, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return false;
  }
  // Both streams are declared out here because `in` refers to one of them until readScript
  // returns.
  std::istringstream link(linkedRecording);
  std::ifstream named;
  if (!linked) {
    named.open(file);
    if (!named) {
      std::fprintf(stderr, "vurek: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
      return false;
    }
  }
  std::istream& in = linked ? static_cast<std::istream&>(link) : named;
  if (!readScript(in, script, error)) {
    std::fprintf(stderr, "vurek: %s %s\n", file.c_str(), error.c_str());
    return false;
  }
  // By now `script` is filled, so a false from here leaves the commands in it.
  if (game != 0 && !replayHasGame(script, game, error)) {
    std::fprintf(stderr, "vurek: %s: %s\n", file.c_str(), error.c_str());
    return false;
  }
  return true;
}

int exitStatusOf(int status, int endSignal) {
  // A signal outweighs `status`: 0 with signal 15 gives 143.
  return endSignal != 0 ? 128 + endSignal : status;
}

bool hangUpIgnored() {
  struct sigaction now {};
  // With a null new action sigaction only reads the handler; a failed query counts as not ignored.
  return sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace vurek
