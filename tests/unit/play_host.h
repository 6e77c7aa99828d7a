#pragma once
// The play tests' script on the test host: presses keys at chosen checkpoints of chosen play
// steps, counts the steps and the checkpoints of each, keeps the tones, and can end the program
// as a step starts. It runs as the host it hooks into (runProgram(host, ...)).
#include <cstdint>
#include <vector>

#include "console/clock.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/sound.h"
#include "test_host.h"

namespace vurek::testing {

class PlayHost {
 public:
  struct Press {
    int step;    // the play step, from 1
    int offset;  // the checkpoint of that step, 0 = the first one after hideKeyLine
    std::uint8_t scanCode;
    int character = 0;
  };

  PlayHost() {
    host_.onCheckpoint = [this] { atCheckpoint(); };
    host_.onKeyLineHidden = [this] { keyLineHidden(); };
    host_.onToneQueued = [this](const Tone& tone) { tones.push_back(tone); };
  }
  PlayHost(const PlayHost&) = delete;
  PlayHost& operator=(const PlayHost&) = delete;
  operator Host&() { return host_; }

  std::vector<Press> presses;  // in order of (step, offset)
  int endAtStep = 0;           // the program ends as this step starts; 0: never

  int stepsStarted = 0;
  std::vector<std::uint64_t> checkpointsOfStep;  // of every step that was finished
  std::vector<Tone> tones;
  std::int64_t lastPressNanos = -1;
  std::uint64_t lastPressCheckpoint = 0;

  // The checkpoint count when the current step's hideKeyLine ran.
  std::uint64_t stepStart() const { return stepStart_; }

 private:
  void atCheckpoint() {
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
  void keyLineHidden() {
    if (stepsStarted > 0) checkpointsOfStep.push_back(checkpointsPassed() - stepStart_);
    ++stepsStarted;
    stepStart_ = checkpointsPassed();
    if (stepsStarted == endAtStep) endProgram(0);
    scheduleNext();
  }
  void scheduleNext() {
    if (next_ < presses.size() && presses[next_].step == stepsStarted) {
      stopAtCheckpoint(stepStart_ + 1 + static_cast<std::uint64_t>(presses[next_].offset));
    }
  }

  TestHost host_;
  std::uint64_t stepStart_ = 0;
  std::size_t next_ = 0;
};

}  // namespace vurek::testing
