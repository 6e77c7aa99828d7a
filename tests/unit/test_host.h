#pragma once
// The host for unit tests: runs a plain function on a freshly reset console, counts what the
// console told it, and does at each call what the test hooks on (a key pressed at a stop, an
// exception of its own, a store's refresh...). A hook left empty does nothing.
#include <cstdint>
#include <functional>

#include "console/ending.h"
#include "console/host.h"

namespace vurek::testing {

class TestHost final : public Host {
 public:
  void atCheckpoint() override {
    ++checkpointStops;
    if (onCheckpoint) onCheckpoint();
  }
  void awaitKey() override {
    ++keyWaits;
    if (onAwaitKey) onAwaitKey();
  }
  std::uint32_t timerTicksSinceMidnight() override { return ticks; }
  void programEnding(int status) override { endingStatus = status; }
  void keyLineHidden() override {
    if (onKeyLineHidden) onKeyLineHidden();
  }
  void toneQueued(const Tone& tone) override {
    if (onToneQueued) onToneQueued(tone);
  }
  void refreshFiles(bool replacing) override {
    if (onRefreshFiles) onRefreshFiles(replacing);
  }
  void replacementOver() override {
    if (onReplacementOver) onReplacementOver();
  }

  std::uint32_t ticks = 0;
  int checkpointStops = 0;
  int keyWaits = 0;
  int endingStatus = -1;
  std::function<void()> onCheckpoint;
  std::function<void()> onAwaitKey;
  std::function<void()> onKeyLineHidden;
  std::function<void(const Tone&)> onToneQueued;
  std::function<void(bool replacing)> onRefreshFiles;
  std::function<void()> onReplacementOver;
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
