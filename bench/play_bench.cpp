// One play step as the headless driver runs it: the key arming, the move, the eating test, the
// tail and the head, and the pacing passes of the chosen class.
#include <benchmark/benchmark.h>

#include "console/ending.h"
#include "console/host.h"
#include "game/game.h"
#include "game/state.h"

namespace vurek {
namespace {

// Leaves the step loop at the start of the next step.
struct NextStep {};

class StepHost final : public Host {
 public:
  void atCheckpoint() override {}
  void awaitKey() override {}
  std::uint32_t timerTicksSinceMidnight() override { return 0; }
  void keyLineHidden() override {
    if (++hidden_ == 2) {
      hidden_ = 0;
      throw NextStep{};
    }
  }

 private:
  int hidden_ = 0;
};

benchmark::State* running = nullptr;

void stepsOfClass() {
  drawPlayfield();
  startSnake();
  for (auto _ : *running) {
    // Far from every wall and from the rabbit, so that every step is a plain move.
    headRow = 10;
    headCol = 40;
    direction = 4;
    try {
      runStepLoop();
    } catch (const NextStep&) {
    }
  }
}

void BM_PlayStep(benchmark::State& state) {
  StepHost host;
  running = &state;
  playerClass = static_cast<float>(state.range(0));
  stepDelay = playerClass * 10000;
  runProgram(host, stepsOfClass);
  state.counters["checkpoints/step"] = 2 * stepDelay;
}
BENCHMARK(BM_PlayStep)->Arg(0)->Arg(1)->Arg(9)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vurek
