// The event checkpoint with nothing pending: the cost every elementary step of the game pays.
#include <benchmark/benchmark.h>

#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"

namespace vurek {
namespace {

class IdleHost final : public Host {
 public:
  void atCheckpoint() override {}
  void awaitKey() override {}
  std::uint32_t timerTicksSinceMidnight() override { return 0; }
};

void BM_EventCheckpoint(benchmark::State& state) {
  IdleHost host;
  setHost(&host);
  resetKeyboard();
  constexpr int kPerIteration = 100;
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; ++i) eventCheckpoint();
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
  benchmark::DoNotOptimize(checkpointsPassed());
}
BENCHMARK(BM_EventCheckpoint);

}  // namespace
}  // namespace vurek

namespace vurek {
namespace {

// One pass of a key wait with nothing typed (the briefing's and the results screen's waits): a
// checkpoint and a poll that finds the buffer empty.
void BM_KeyWaitPass(benchmark::State& state) {
  IdleHost host;
  setHost(&host);
  resetKeyboard();
  std::string key;
  for (auto _ : state) {
    eventCheckpoint();
    key = pollKey();
    benchmark::DoNotOptimize(key.empty());
  }
}
BENCHMARK(BM_KeyWaitPass);

}  // namespace
}  // namespace vurek
