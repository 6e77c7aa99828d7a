// The pause's transitions: every event in every state the pause can stand in, one row each.
#include "hosts/realtime/pause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/pckeys.h"

namespace vurek {
namespace {

constexpr std::uint8_t kScanA = 0x1E;
const KeyPress kSpace{kScanSpace, ' ', false};
const KeyPress kLetter{kScanA, 'a', false};
const KeyPress kShift{kScanLeftShift, kNoCharacter, false};
const KeyPress kCtrlBreak{kScanBreak, kNoCharacter, true};

struct NamedEvent {
  const char* name;
  PauseEvent event;
};
const NamedEvent kEvents[] = {
    {"Space", {.kind = PauseEvent::kPress, .press = kSpace, .reason = 0}},
    {"Space repeated", {.kind = PauseEvent::kRepeat, .press = kSpace, .reason = 0}},
    {"A", {.kind = PauseEvent::kPress, .press = kLetter, .reason = 0}},
    {"A repeated", {.kind = PauseEvent::kRepeat, .press = kLetter, .reason = 0}},
    {"Shift alone", {.kind = PauseEvent::kPress, .press = kShift, .reason = 0}},
    {"Ctrl+Break", {.kind = PauseEvent::kPress, .press = kCtrlBreak, .reason = 0}},
    {"Pause", {.kind = PauseEvent::kPause, .press = {}, .reason = 0}},
    {"hold 1", {.kind = PauseEvent::kHold, .press = {}, .reason = 1}},
    {"hold 2", {.kind = PauseEvent::kHold, .press = {}, .reason = 2}},
    {"let go of 1", {.kind = PauseEvent::kLetGo, .press = {}, .reason = 1}},
    {"resume", {.kind = PauseEvent::kResume, .press = {}, .reason = 0}},
};
constexpr int kEventCount = sizeof kEvents / sizeof kEvents[0];

// One outcome: the state after, and whether the press goes on to the game (G) and the game's
// thread is told (A), "-" for neither.
struct Outcome {
  PauseState state;
  const char* effects;
};

PauseState s(bool paused, unsigned held, int resumingKey) {
  return {.paused = paused, .held = held, .resumingKey = resumingKey};
}

struct Row {
  const char* name;
  PauseState before;
  Outcome after[kEventCount];  // in the order of kEvents
};

const int kSp = kScanSpace, kA = kScanA, kNone = -1;

// clang-format off
const Row kTable[] = {
    {"running", s(false, 0, kNone), {
        {s(false, 0, kNone), "GA"},   // Space: to the game
        {s(false, 0, kNone), "GA"},   // its repeat too
        {s(false, 0, kNone), "GA"},
        {s(false, 0, kNone), "GA"},
        {s(false, 0, kNone), "GA"},   // Shift: the game's to ignore
        {s(false, 0, kNone), "GA"},
        {s(true, 0, kNone), "A"},     // Pause
        {s(true, 1, kNone), "A"},
        {s(true, 2, kNone), "A"},
        {s(false, 0, kNone), "-"},
        {s(false, 0, kNone), "-"}}},
    {"running on after Space ended a pause", s(false, 0, kSp), {
        {s(false, 0, kNone), "GA"},   // a new press of the key
        {s(false, 0, kSp), "-"},      // its repeat: still the key that ended the pause
        {s(false, 0, kNone), "GA"},   // another key
        {s(false, 0, kSp), "GA"},     // another key's repeat
        {s(false, 0, kNone), "GA"},
        {s(false, 0, kNone), "GA"},
        {s(true, 0, kSp), "A"},
        {s(true, 1, kSp), "A"},
        {s(true, 2, kSp), "A"},
        {s(false, 0, kSp), "-"},
        {s(false, 0, kSp), "-"}}},
    {"paused", s(true, 0, kNone), {
        {s(false, 0, kSp), "A"},      // ends the pause, and nothing else
        {s(true, 0, kNone), "-"},     // a repeat ends nothing
        {s(false, 0, kA), "A"},
        {s(true, 0, kNone), "-"},
        {s(true, 0, kNone), "-"},     // a lone Shift is no key press
        {s(false, 0, kNone), "GA"},   // Ctrl+Break ends the pause and goes to the game
        {s(true, 0, kNone), "-"},     // paused already
        {s(true, 1, kNone), "A"},
        {s(true, 2, kNone), "A"},
        {s(true, 0, kNone), "-"},
        {s(false, 0, kNone), "A"}}},  // resumed without a key
    {"paused and held", s(true, 1, kNone), {
        {s(true, 1, kNone), "-"},     // no key ends a held pause
        {s(true, 1, kNone), "-"},
        {s(true, 1, kNone), "-"},
        {s(true, 1, kNone), "-"},
        {s(true, 1, kNone), "-"},
        {s(false, 1, kNone), "GA"},   // but Ctrl+Break does
        {s(true, 1, kNone), "-"},
        {s(true, 1, kNone), "-"},     // held by that reason already
        {s(true, 3, kNone), "A"},     // and by another
        {s(true, 0, kNone), "-"},     // let go: paused until the next key
        {s(true, 1, kNone), "-"}}},   // no resume while held
    {"running, held, after Ctrl+Break", s(false, 1, kNone), {
        {s(false, 1, kNone), "GA"},
        {s(false, 1, kNone), "GA"},
        {s(false, 1, kNone), "GA"},
        {s(false, 1, kNone), "GA"},
        {s(false, 1, kNone), "GA"},
        {s(false, 1, kNone), "GA"},
        {s(true, 1, kNone), "A"},
        {s(false, 1, kNone), "-"},    // held by that reason already: no new pause
        {s(true, 3, kNone), "A"},
        {s(false, 0, kNone), "-"},
        {s(false, 1, kNone), "-"}}},
};
// clang-format on

std::string effectsText(const PauseEffects& effects) {
  std::string text;
  if (effects.givePress) text += 'G';
  if (effects.announce) text += 'A';
  return text.empty() ? "-" : text;
}

std::string stateText(const PauseState& state) {
  return std::string(state.paused ? "paused" : "running") + ", held " + std::to_string(state.held) +
         ", resuming key " + std::to_string(state.resumingKey);
}

TEST(Pause, EveryEventInEveryState) {
  for (const Row& row : kTable) {
    for (int i = 0; i < kEventCount; ++i) {
      SCOPED_TRACE(std::string(row.name) + " + " + kEvents[i].name);
      const PauseStep step = pauseStep(row.before, kEvents[i].event);
      EXPECT_EQ(stateText(step.state), stateText(row.after[i].state));
      EXPECT_EQ(effectsText(step.effects), row.after[i].effects);
    }
  }
}

}  // namespace
}  // namespace vurek
