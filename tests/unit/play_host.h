#pragma once
// A host for the play tests: presses keys at chosen checkpoints of chosen play steps, counts the
// steps and the checkpoints of each, and can end the program as a step starts.
#include <cstdint>
#include <vector>

#include "console/clock.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/sound.h"

namespace vurek::testing {

class PlayHost final : public Host {
 public:
  struct Press {
    int step;    // the play step, from 1
    int offset;  // the checkpoint of that step, 0 = the first one after hideKeyLine
    std::uint8_t scanCode;
    int character = 0;
  };

  std::vector<Press> presses;  // in order of (step, offset)
  int endAtStep = 0;           // the program ends as this step starts; 0: never

  int stepsStarted = 0;
  std::vector<std::uint64_t> checkpointsOfStep;  // of every step that was finished
  std::vector<Tone> tones;
  std::int64_t lastPressNanos = -1;
  std::uint64_t lastPressCheckpoint = 0;

  void atCheckpoint() override {
    const int offset = static_cast<int>(checkpointsPassed() - stepStart_ - 1);
    for (; next_ < presses.size() && presses[next_].step == stepsStarted &&
           presses[next_].offset <= offset;
         ++next_) {
      keyboardPress(presses[next_].scanCode, presses[next_].character);
      lastPressNanos = virtualNanos();
      lastPressCheckpoint = checkpointsPassed();
    }
    scheduleNext();
  }
  void awaitKey() override {}
  std::uint32_t timerTicksSinceMidnight() override { return 0; }
  void keyLineHidden() override {
    if (stepsStarted > 0) checkpointsOfStep.push_back(checkpointsPassed() - stepStart_);
    ++stepsStarted;
    stepStart_ = checkpointsPassed();
    if (stepsStarted == endAtStep) endProgram(0);
    scheduleNext();
  }
  void toneQueued(const Tone& tone) override { tones.push_back(tone); }

  // The checkpoint count when the current step's hideKeyLine ran.
  std::uint64_t stepStart() const { return stepStart_; }

 private:
  void scheduleNext() {
    if (next_ < presses.size() && presses[next_].step == stepsStarted) {
      stopAtCheckpoint(stepStart_ + 1 + static_cast<std::uint64_t>(presses[next_].offset));
    }
  }

  std::uint64_t stepStart_ = 0;
  std::size_t next_ = 0;
};

}  // namespace vurek::testing
