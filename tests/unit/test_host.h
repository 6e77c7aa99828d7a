#pragma once
// A host for unit tests: runs a plain function on a freshly reset console and counts what the
// console told it.
#include <cstdint>

#include "console/ending.h"
#include "console/host.h"

namespace vurek::testing {

class TestHost final : public Host {
 public:
  void atCheckpoint() override { ++checkpointStops; }
  void awaitKey() override {
    ++keyWaits;
    if (onAwaitKey) onAwaitKey();
  }
  std::uint32_t timerTicksSinceMidnight() override { return ticks; }
  void programEnding(int status) override { endingStatus = status; }

  std::uint32_t ticks = 0;
  int checkpointStops = 0;
  int keyWaits = 0;
  int endingStatus = -1;
  void (*onAwaitKey)() = nullptr;
};

// Runs `program` on a reset console; returns the exit status.
inline int runOnConsole(void (*program)(), TestHost& host) {
  return runProgram(host, program);
}
inline int runOnConsole(void (*program)()) {
  TestHost host;
  return runProgram(host, program);
}

}  // namespace vurek::testing
