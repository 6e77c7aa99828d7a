// The real-time core under the window, the terminal and the page, run on a clock that moves only
// when slept on: the game itself and small programs, with presses, pauses and holds given at
// chosen moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/keyboard.h"
#include "console/pckeys.h"
#include "console/screen.h"
#include "console/sound.h"
#include "game/game.h"
#include "game/state.h"
#include "game/step.h"
#include "hosts/realtime/core.h"
#include "hosts/realtime/gamepad.h"
#include "hosts/realtime/resume.h"
#include "hosts/script/command.h"
#include "hosts/script/recorder.h"
#include "record_support.h"

namespace vurek {
namespace {

// Tests the real-time core by running the game, or a tiny counting program, against a fake front
// end whose clock is a plain count of nanoseconds. A test first queues actions, each a condition
// with something to do, and the core's own sleeps and stops then run them strictly in queue order.
// The front end logs pauses, step starts, waits and tones, and the test compares these logs once
// the run is over. The actions also read state that is not held in the front end, such as
// `direction`, the display and the checkpoint count, while the program is still going.
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;

// Gives the first press that the key's name stands for. An unknown name fails the test but does
// not stop it, so the empty case returns a blank press instead of calling front() on an empty
// vector.
KeyPress key(const char* name) {
  std::vector<KeyPress> presses;
  EXPECT_TRUE(pressesOfKeyName(name, presses)) << name;
  return presses.empty() ? KeyPress{} : presses.front();
}
const KeyPress kCtrlBreak{kScanBreak, kNoCharacter, true};

// Looks at the live display, so it suits conditions polled during a run; checks made after the run
// use displayBeforeEnding() instead. The text is converted first because the screen holds CP866
// bytes, not UTF-8.
bool shows(const std::string& utf8) {
  std::string bytes;
  utf8ToCp866(utf8, bytes);
  return screenShows(display(), bytes);
}

std::vector<std::string> screenRows(const Display& shown) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(rowText(shown, row));
  return rows;
}

// A front end on a clock that moves only when slept on. Its actions run in order, each once its
// condition holds, at a stop of the core or in a sleep; a sleep with no deadline that no action
// ends asks for the end of the program (a failure unless `endWhenIdle`).
class FakeFrontEnd final : public RealtimeFrontEnd {
 public:
  struct Action {
    std::string what;
    std::function<bool()> when;
    std::function<void()> then;
  };
  // A snapshot taken when a pause begins and again when it ends. Equal virtual time, checkpoints
  // and fingerprint in the two show that the machine stood still while real time went on.
  struct PauseShown {
    bool paused;
    std::int64_t real, virtualTime;
    std::uint64_t checkpoints, fingerprint;
  };
  struct Played {
    std::int64_t start, length;
  };

  void add(std::string what, std::function<bool()> when, std::function<void()> then) {
    actions.push_back({std::move(what), std::move(when), std::move(then)});
  }
  // Goes by the last change the core reported, not by core->paused(), so it is false before the
  // first pause and after each resume.
  bool pausedNow() const { return !pauses.empty() && pauses.back().paused; }

  std::int64_t now() override { return now_; }
  void sleep(std::int64_t deadline) override {
    sleepingForever = deadline == kNoDeadline;
    if (!sleepingForever) ++timedSleeps;
    if (!kicked_ && !runDue()) {
      if (deadline != kNoDeadline) {
        if (pausedNow()) ++timedSleepsWhilePaused;
        now_ = std::max(now_, deadline);
      } else {
        if (!endWhenIdle) {
          ADD_FAILURE() << "asleep with nothing to wake it; waiting for: "
                        << (actions.empty() ? "nothing" : actions.front().what);
        }
        core->requestEnd();
      }
    }
    kicked_ = false;
    sleepingForever = false;
  }
  void wakeUp() override { kicked_ = true; }
  std::uint32_t localTimerTicks() override { return localTicks; }
  void playTone(std::int64_t start, std::int64_t length, double) override {
    tones.push_back({start, length});
  }
  void cutTones() override { ++cuts; }
  void pauseShown(bool paused) override {
    pauses.push_back({paused, now_, virtualNanos(), checkpointsPassed(), displayFingerprint()});
  }
  void atStop() override { runDue(); }
  void stepStarted() override { stepStarts.push_back(now_); }
  void waitingChanged(KeyWait now) override { waits.push_back(now); }
  void offerAnswered() override { ++offersAnswered; }

  RealtimeCore* core = nullptr;
  std::uint32_t localTicks = 0;
  std::deque<Action> actions;
  bool endWhenIdle = false;
  std::int64_t now_ = 10 * kSecond;
  bool sleepingForever = false;  // in a sleep with no deadline
  std::vector<PauseShown> pauses;
  std::vector<std::int64_t> stepStarts;  // real times
  std::vector<KeyWait> waits;            // as told
  std::vector<Played> tones;
  int cuts = 0;
  int offersAnswered = 0;
  int timedSleepsWhilePaused = 0;
  int timedSleeps = 0;  // sleeps with a deadline: each a wake-up

 private:
  // Runs at most one action per call and looks only at the front of the queue, so a later action
  // waits even if its own condition already holds.
  bool runDue() {
    if (actions.empty() || !actions.front().when()) return false;
    // Taken out of the queue before it is called, so that the functions stay alive while they run
    // and the queue already shows the next action.
    const Action action = std::move(actions.front());
    actions.pop_front();
    action.then();
    return true;
  }
  bool kicked_ = false;
};

struct CoreRun {
  FakeFrontEnd front;
  RealtimeCore core;
  explicit CoreRun(std::vector<ScriptCommand> script = {}, ScriptRecorder* recorder = nullptr,
                   ChosenKeys keys = {}, bool repeatsUnmarked = false)
      : core(front, RealtimeCore::Setup{.speedPercent = 100,
                                        .sound = true,
                                        .script = std::move(script),
                                        .scriptName = "test.script",
                                        .recorder = recorder,
                                        .keys = std::move(keys),
                                        .repeatsUnmarked = repeatsUnmarked}) {
    front.core = &core;
  }
  int operator()(void (*program)()) {
    const int status = core.run(program);
    EXPECT_TRUE(front.actions.empty()) << "not reached: " << front.actions.front().what;
    return status;
  }
};

class RealtimeCoreGame : public testing::RecordFolder {
 protected:
  void SetUp() override {
    RecordFolder::SetUp();
    // A record of -1 is beaten even by a score of 0, so a game without a single point still
    // reaches the name entry.
    writeBytes("vurek.ini", "\"XYZ\",-1\r\n");
  }
  static std::vector<ScriptCommand> scriptOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<ScriptCommand> commands;
    std::string error;
    EXPECT_TRUE(readScript(in, commands, error)) << error;
    return commands;
  }
  static std::vector<ScriptCommand> scriptFile(const std::string& name) {
    std::ifstream in(std::string(VUREK_SOURCE_DIR) + "/tests/scripts/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return scriptOf(text.str());
  }
};

// A pad answers the offer of a game cut short: south goes on (the run replays to its last
// checkpoint, paused there), east starts the game as ever; either answer is in the run when the
// front end is told.
TEST_F(RealtimeCoreGame, APadsSouthAndEastAnswerTheOfferOfAGameCutShort) {
  const std::string run = std::string("# a run of vurek ") + VUREK_VERSION +
                          "; play it\nticks 5\nrun 30\nkey a\nrun 80\nkey 9\nrun 200\n#| game\n"
                          "run 8690\n#| cut 1\n";
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "south" : "east");
    std::filesystem::remove_all("games");
    std::filesystem::create_directory("games");
    writeBytes("games/cut.rec", run);
    std::string notes;
    CutRun cut = findCutRun("games", static_cast<std::int64_t>(std::time(nullptr)), notes);
    ASSERT_TRUE(cut.found()) << notes;
    FakeFrontEnd f;
    RealtimeCore core(f, RealtimeCore::Setup{.speedPercent = 100,
                                             .sound = true,
                                             .script = {},
                                             .scriptName = "",
                                             .recorder = nullptr,
                                             .offer = &cut});
    f.core = &core;
    Gamepad pad;
    pad.padsThere(true);
    std::string answered;
    f.add(
        "the offer", [&] { return core.asking() && f.sleepingForever; },
        [&] {
          // Nothing but the answer: Start, the D-pad and the shoulders do nothing here.
          for (const PadButton other : {PadButton::kStart, PadButton::kDown, PadButton::kWest}) {
            Gamepad::act(core, pad.buttonDown(other, core.waiting(), core.paused(), core.asking()));
          }
          EXPECT_TRUE(core.asking());
          Gamepad::act(core, pad.buttonDown(yes ? PadButton::kSouth : PadButton::kEast,
                                            core.waiting(), core.paused(), core.asking()));
        });
    if (yes) {
      f.add(
          "paused where the run was cut", [&] { return f.pausedNow() && f.sleepingForever; },
          [&] {
            EXPECT_EQ(checkpointsPassed(), 9000u);
            EXPECT_TRUE(core.resumed());
            core.requestEnd();
          });
    } else {
      f.add(
          "the title", [] { return shows("НАЖМИ ЛЮБУЮ КЛАВИШУ"); },
          [&] {
            EXPECT_FALSE(core.resumed());
            core.requestEnd();
          });
    }
    core.run(runGame);
    EXPECT_TRUE(f.actions.empty()) << "not reached: " << f.actions.front().what;
    EXPECT_EQ(f.offersAnswered, 1);
    const std::string after = readBytes("games/cut.rec");
    EXPECT_EQ(after.substr(0, run.size()), run);
    EXPECT_EQ(after.substr(run.size(), 13), yes ? "#| asked yes\n" : "#| asked no\n");
  }
}

TEST_F(RealtimeCoreGame, PauseInPlayHaltsTheMachineAndTheKeyThatEndsItDoesNothingElse) {
  CoreRun run;
  FakeFrontEnd& f = run.front;
  RealtimeCore& core = run.core;
  std::size_t stepsAtResume = 0;
  float directionBefore = 0, directionAfterRepeat = 0;
  f.add(
      "the title", [] { return shows("НАЖМИ ЛЮБУЮ КЛАВИШУ"); },
      [&] { core.keyPressed(key("Space")); });
  f.add(
      "the briefing", [] { return shows("ВАШ КЛАСС (1-9)-->"); },
      [&] { core.keyPressed(key("5")); });
  f.add(
      "three steps", [&] { return f.stepStarts.size() >= 3; },
      [&] {
        directionBefore = direction;
        core.pause();
      });
  f.add(
      "the pause", [&] { return f.pausedNow() && f.sleepingForever; },
      [&] {
        EXPECT_TRUE(core.paused());
        // A sleep without a deadline does not move the clock, so the action itself makes the pause
        // last 10 s.
        f.now_ += 10 * kSecond;
        // The count doubles as the index of the first step after the pause: with 3 steps logged,
        // stepStarts[3] is the next one.
        stepsAtResume = f.stepStarts.size();
        core.keyPressed(key("Down"));  // ends the pause, and does nothing else
      });
  f.add(
      "two steps on", [&] { return f.stepStarts.size() >= stepsAtResume + 2; },
      [&] { core.keyPressed(key("Down"), true); });  // its repeat: dropped
  // Leaves the dropped repeat two more steps in which a wrongly accepted Down would have changed
  // `direction`, before a real press is made.
  f.add(
      "four steps on", [&] { return f.stepStarts.size() >= stepsAtResume + 4; },
      [&] {
        directionAfterRepeat = direction;
        core.keyPressed(key("Down"));  // a new press
      });
  f.add(
      "six steps on", [&] { return f.stepStarts.size() >= stepsAtResume + 6; },
      [&] { core.requestEnd(); });
  EXPECT_EQ(run(runGame), 0);
  EXPECT_TRUE(core.endedByRequest());

  ASSERT_EQ(f.pauses.size(), 2u);
  const auto& [began, ended] = std::pair(f.pauses[0], f.pauses[1]);
  EXPECT_TRUE(began.paused);
  EXPECT_FALSE(ended.paused);
  EXPECT_EQ(ended.real - began.real, 10 * kSecond);
  // No checkpoint ran, the virtual clock stood, the picture stayed.
  EXPECT_EQ(ended.virtualTime, began.virtualTime);
  EXPECT_EQ(ended.checkpoints, began.checkpoints);
  EXPECT_EQ(ended.fingerprint, began.fingerprint);
  EXPECT_EQ(f.timedSleepsWhilePaused, 0);

  // Nothing caught up: the steps after the pause keep their pace.
  const std::int64_t period = f.stepStarts[2] - f.stepStarts[1];
  ASSERT_GT(period, 0);
  for (std::size_t i = stepsAtResume; i + 1 < f.stepStarts.size(); ++i) {
    // Only a lower bound: steps hurried along to make up for the pause would show as gaps well
    // under one period.
    EXPECT_GE(f.stepStarts[i + 1] - f.stepStarts[i], period * 9 / 10) << "step " << i;
  }
  EXPECT_GE(f.stepStarts[stepsAtResume], ended.real);
  // The first step comes at most one period after the resume, with 10 ms to spare, so the pause is
  // not added to the wait a second time.
  EXPECT_LE(f.stepStarts[stepsAtResume], ended.real + period + 10 * kMs);

  EXPECT_EQ(directionBefore, 4);  // right
  EXPECT_EQ(directionAfterRepeat, 4);
  EXPECT_EQ(direction, 2);  // down, from the new press
}

// What the game waits for, screen by screen; a key wait is over with the press it is bound to
// take, so that a second press is known to fall to the next screen.
TEST_F(RealtimeCoreGame, WaitingFollowsTheScreensAndAKeyWaitEndsWithItsPress) {
  CoreRun run;
  FakeFrontEnd& f = run.front;
  RealtimeCore& core = run.core;
  std::vector<KeyWait> afterPress;
  const auto pressAndLook = [&](const char* name) {
    core.keyPressed(key(name));
    afterPress.push_back(core.waiting());
  };
  f.add(
      "the title", [&] { return core.waiting() == KeyWait::kAnyKey; },
      [&] { pressAndLook("Space"); });
  f.add(
      "the briefing", [&] { return core.waiting() == KeyWait::kClass; },
      [&] { pressAndLook("0"); });
  f.add(
      "play", [&] { return core.waiting() == KeyWait::kPlay; }, [] {});
  f.add(
      "the name entry", [&] { return core.waiting() == KeyWait::kName; },
      [&] {
        pressAndLook("A");  // a letter: the entry goes on
        pressAndLook("Enter");
      });
  f.add(
      "the results", [&] { return core.waiting() == KeyWait::kAnyKey; },
      [&] { core.requestEnd(); });
  EXPECT_EQ(run(runGame), 0);
  EXPECT_EQ(afterPress, (std::vector<KeyWait>{KeyWait::kNothing, KeyWait::kNothing, KeyWait::kName,
                                              KeyWait::kNothing}));
  EXPECT_EQ(f.waits, (std::vector<KeyWait>{KeyWait::kAnyKey, KeyWait::kClass, KeyWait::kPlay,
                                           KeyWait::kNothing, KeyWait::kName, KeyWait::kAnyKey,
                                           KeyWait::kNothing}));
}

// Two key waits, as the program says them: any key under the briefing's prompt, then a class on
// a blank screen.
bool classTaken = false;
void waitsAsSaid() {
  std::string prompt;
  utf8ToCp866("ВАШ КЛАСС (1-9)--> ", prompt);
  moveCursor(22, 23);
  writeText(prompt);
  endLine();
  announceKeyWait(KeyWait::kAnyKey);
  while (pollKey().empty()) step();
  clearScreen();
  announceKeyWait(KeyWait::kClass);
  while (pollKey().empty()) step();
  classTaken = true;
  for (;;) step();
}

// The core takes what a key wait is for from the program, not from the screen; a press that gave
// the program nothing (a lone Shift) closes the wait only until the next poll finds nothing.
TEST(RealtimeCore, AKeyWaitIsWhatTheProgramSaysAndAPressOfNothingReopensIt) {
  CoreRun run;
  FakeFrontEnd& f = run.front;
  RealtimeCore& core = run.core;
  f.add(
      "any key", [&] { return core.waiting() == KeyWait::kAnyKey; },
      [&] {
        EXPECT_TRUE(shows("ВАШ КЛАСС (1-9)-->"));
        core.keyPressed(key("Space"));
      });
  f.add(
      "the class", [&] { return core.waiting() == KeyWait::kClass; },
      [&] {
        core.keyPressed(KeyPress{kScanLeftShift, kNoCharacter});
        EXPECT_EQ(core.waiting(), KeyWait::kNothing);
      });
  f.add(
      "the class again", [&] { return core.waiting() == KeyWait::kClass; },
      [&] { core.keyPressed(key("5")); });
  f.add(
      "the class taken", [] { return classTaken; }, [&] { core.requestEnd(); });
  EXPECT_EQ(run(waitsAsSaid), 0);
  // The press of the class closed the last wait: the end has nothing to tell.
  EXPECT_EQ(f.waits, (std::vector<KeyWait>{KeyWait::kAnyKey, KeyWait::kClass, KeyWait::kClass}));
}

TEST_F(RealtimeCoreGame, PauseInTheNameEntrysKeyWait) {
  CoreRun run;
  FakeFrontEnd& f = run.front;
  RealtimeCore& core = run.core;
  f.add(
      "the title", [] { return shows("НАЖМИ ЛЮБУЮ КЛАВИШУ"); },
      [&] { core.keyPressed(key("Space")); });
  f.add(
      "the briefing", [] { return shows("ВАШ КЛАСС (1-9)-->"); },
      [&] { core.keyPressed(key("0")); });
  f.add(
      "the name entry waiting", [&] { return shows("Ваше имя:") && f.sleepingForever; },
      [&] { core.pause(); });
  f.add(
      "the pause", [&] { return f.pausedNow() && f.sleepingForever; },
      [&] {
        f.now_ += 3 * kSecond;
        core.keyPressed(key("Q"));
      });
  f.add(
      "the key wait again", [&] { return !f.pausedNow() && f.sleepingForever; },
      [&] { core.keyPressed(key("W")); });
  // Had the Q that ended the pause been typed as well, the line would read "? QW", this condition
  // would not hold, and the idle sleep would fail the test.
  f.add(
      "W typed", [&] { return shows("Ваше имя:? W") && f.sleepingForever; },
      [&] { core.requestEnd(); });
  EXPECT_EQ(run(runGame), 0);
  ASSERT_EQ(f.pauses.size(), 2u);
  EXPECT_EQ(f.pauses[1].real - f.pauses[0].real, 3 * kSecond);
  EXPECT_FALSE(screenShows(displayBeforeEnding(), "QW"));
}

// The briefing's wait for a class and the results' wait for a key, which only poll, sleep until
// the press without a wake-up: no checkpoint runs and the virtual clock stands; the press reaches
// the game, and the recording of the run replays to the same screen and record.
TEST_F(RealtimeCoreGame, TheBriefingAndTheResultsSleepUntilAKeyAndTheRecordingReplaysTheSame) {
  std::vector<std::string> recorded, replayed;
  std::string recordedFile, replayedFile;
  {
    ScriptRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open("run.script", error)) << error;
    CoreRun run({}, &recorder);
    FakeFrontEnd& f = run.front;
    RealtimeCore& core = run.core;
    int sleepsThen = 0;
    std::uint64_t checkpointsThen = 0;
    std::int64_t virtualThen = 0;
    const auto asleepOn = [&](const char* text) {
      // (or a minute gone, where nothing sleeps)
      return [&f, text] { return (shows(text) && f.sleepingForever) || f.now_ > 70 * kSecond; };
    };
    const auto standStill = [&](const char* where) {
      EXPECT_TRUE(f.sleepingForever) << where << ": never asleep";
      sleepsThen = f.timedSleeps;
      checkpointsThen = checkpointsPassed();
      virtualThen = virtualNanos();
      f.now_ += 30 * kSecond;
    };
    const auto stoodStill = [&](const char* where) {
      EXPECT_EQ(f.timedSleeps, sleepsThen) << where;
      EXPECT_EQ(checkpointsPassed(), checkpointsThen) << where;
      EXPECT_EQ(virtualNanos(), virtualThen) << where;
    };
    f.add(
        "the title", [] { return shows("НАЖМИ ЛЮБУЮ КЛАВИШУ"); },
        [&] { core.keyPressed(key("Space")); });
    int sleepsOnTheBriefing = 0;
    f.add("asleep on the briefing", asleepOn("ВАШ КЛАСС (1-9)-->"), [&] {
      sleepsOnTheBriefing = f.timedSleeps;
      standStill("the briefing");
      core.keyPressed(key("0"));
      stoodStill("the briefing");
    });
    f.add(
        "the name entry", [&] { return shows("Ваше имя:") && f.sleepingForever; },
        [&] {
          core.keyPressed(key("A"));
          core.keyPressed(key("Enter"));
        });
    f.add("asleep on the results", asleepOn("НАБРАЛ: A"), [&] {
      standStill("the results");
      core.keyPressed(kCtrlBreak);  // taken with the next key
      core.keyPressed(key("Space"));
      stoodStill("the results");
    });
    EXPECT_EQ(run(runGame), 0);
    EXPECT_FALSE(core.endedByRequest());  // Ctrl+Break with the results' key
    EXPECT_LT(sleepsOnTheBriefing, 200);
    recorded = screenRows(displayBeforeEnding());
    recordedFile = readBytes("vurek.ini");
    ASSERT_TRUE(recorder.close(error)) << error;
  }
  writeBytes("vurek.ini", "\"XYZ\",-1\r\n");
  {
    std::ifstream in("run.script");
    std::vector<ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(readScript(in, commands, error)) << error;
    CoreRun run(commands);
    run.front.endWhenIdle = true;
    EXPECT_EQ(run(runGame), 0);
    replayed = screenRows(displayBeforeEnding());
    replayedFile = readBytes("vurek.ini");
    EXPECT_FALSE(run.core.diverged());
  }
  EXPECT_EQ(recordedFile, "\"A\",0\r\n");
  // The recording brought the record file's steps with it: the replay showed the same and left
  // the folder's file as it was.
  EXPECT_EQ(replayedFile, "\"XYZ\",-1\r\n");
  EXPECT_EQ(replayed, recorded);
}

// The script is over long before a minute: the game then stands on its last screen (asleep,
// when that screen only waits for a key).
void endLater(FakeFrontEnd& f) {
  f.endWhenIdle = true;
  f.add(
      "a minute or asleep on the last screen",
      [&f] { return f.now_ > 70 * kSecond || f.sleepingForever; }, [&f] { f.core->requestEnd(); });
}

ChosenKeys wasdAndPause(const char* pauseKey) {
  ChosenKeys keys;
  std::string why;
  EXPECT_TRUE(chooseKeys("wasd", {"", "", "", "", pauseKey}, keys, why)) << why;
  return keys;
}

// The title, class 0, and `inPlay` once the snake has made two steps.
void toPlay(CoreRun& run, std::function<void()> inPlay) {
  FakeFrontEnd& f = run.front;
  f.add(
      "the title", [] { return shows("НАЖМИ ЛЮБУЮ КЛАВИШУ"); },
      [&run] { run.core.keyPressed(key("Space")); });
  f.add(
      "the briefing", [] { return shows("ВАШ КЛАСС (1-9)-->"); },
      [&run] { run.core.keyPressed(key("0")); });
  f.add(
      "two steps", [&f] { return f.stepStarts.size() >= 2; }, std::move(inPlay));
}

bool inNameEntry(const FakeFrontEnd& f) {
  return shows("Ваше имя:") && f.sleepingForever;
}

// wasd and "pause = p": w steers up in play and p pauses there; the key that ends that pause (a,
// chosen to steer left) does nothing else; once the head has reached the wall both type
// themselves into the name. The recording has cursor keys in play, and replays without the
// chosen keys to the same screen.
TEST_F(RealtimeCoreGame, AChosenKeySteersOnlyInPlayAndIsRecordedAsTheCursorKey) {
  std::vector<std::string> played;
  float directionAfterPause = 0;
  {
    ScriptRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open("run.script", error)) << error;
    CoreRun run({}, &recorder, wasdAndPause("p"));
    FakeFrontEnd& f = run.front;
    RealtimeCore& core = run.core;
    toPlay(run, [&] { core.keyPressed(key("w")); });
    f.add(
        "four steps", [&] { return f.stepStarts.size() >= 4; },
        [&] {
          EXPECT_EQ(direction, 1);  // up
          core.keyPressed(key("p"));
        });
    f.add(
        "the pause", [&] { return f.pausedNow() && f.sleepingForever; },
        [&] { core.keyPressed(key("a")); });
    f.add(
        "six steps", [&] { return !f.pausedNow() && f.stepStarts.size() >= 6; },
        [&] { directionAfterPause = direction; });
    f.add(
        "the name entry", [&] { return inNameEntry(f); },
        [&] {
          core.keyPressed(key("w"));
          core.keyPressed(key("p"));
          core.keyPressed(key("a"));
        });
    f.add(
        "typed", [&] { return shows("Ваше имя:? wpa") && f.sleepingForever; },
        [&] { core.requestEnd(); });
    EXPECT_EQ(run(runGame), 0);
    EXPECT_EQ(f.pauses.size(), 2u);
    EXPECT_EQ(directionAfterPause, 1);
    EXPECT_EQ(headRow, 1);  // the top wall
    played = screenRows(displayBeforeEnding());
    ASSERT_TRUE(recorder.close(error)) << error;
  }
  const std::string recording = readBytes("run.script");
  EXPECT_NE(recording.find("key Up\n"), std::string::npos) << recording;
  EXPECT_EQ(recording.find("key w\n"), recording.rfind("key w\n")) << recording;  // once
  EXPECT_EQ(recording.find("key d"), std::string::npos) << recording;
  writeBytes("vurek.ini", "\"XYZ\",-1\r\n");
  CoreRun replay(scriptOf(recording));
  replay.front.endWhenIdle = true;
  EXPECT_EQ(replay(runGame), 0);
  EXPECT_EQ(screenRows(displayBeforeEnding()), played);
}

// A chosen key held into the wall: its repeats steer while play lasts and type nothing into the
// name entry; a new press of it does. A front end that cannot tell repeats (the terminal) has
// them told by their pace.
TEST_F(RealtimeCoreGame, AChosenKeyHeldIntoTheWallTypesNothingUntilPressedAgain) {
  for (const bool unmarked : {false, true}) {
    SCOPED_TRACE(unmarked ? "repeats unmarked" : "repeats marked");
    writeBytes("vurek.ini", "\"XYZ\",-1\r\n");
    CoreRun run({}, nullptr, wasdAndPause(""), unmarked);
    FakeFrontEnd& f = run.front;
    RealtimeCore& core = run.core;
    int repeatsInEntry = 0;
    std::int64_t next = 0;
    // A key's repeat every 33 ms, and on until five of them came in the name entry.
    std::function<void()> repeat = [&] {
      core.keyPressed(key("w"), !unmarked);
      if (inNameEntry(f)) ++repeatsInEntry;
      next = f.now_ + 33 * kMs;
      if (repeatsInEntry < 5) {
        f.actions.push_front({"the repeats", [&] { return f.now_ >= next || inNameEntry(f); },
                              [&] {
                                f.now_ = std::max(f.now_, next);
                                repeat();
                              }});
      }
    };
    toPlay(run, [&] {
      core.keyPressed(key("w"));
      next = f.now_ + 33 * kMs;
      f.actions.push_front(
          {"the first repeat", [&] { return f.now_ >= next || inNameEntry(f); }, repeat});
    });
    f.add(
        "the name entry after the repeats", [&] { return inNameEntry(f); },
        [&] {
          EXPECT_TRUE(shows("Ваше имя:? ") && !shows("Ваше имя:? w"));
          f.now_ += 300 * kMs;
          core.keyPressed(key("w"));  // let go, and pressed again
        });
    f.add(
        "typed", [&] { return shows("Ваше имя:? w") && f.sleepingForever; },
        [&] { core.requestEnd(); });
    EXPECT_EQ(run(runGame), 0);
    EXPECT_EQ(headRow, 1);
    EXPECT_EQ(repeatsInEntry, 5);
    EXPECT_FALSE(shows("Ваше имя:? ww"));
  }
}

TEST_F(RealtimeCoreGame, AReplayPausedAndResumedEndsOnTheSameScreenAsWithout) {
  std::vector<std::string> without, with;
  std::string recordWithout, recordWith;
  {
    CoreRun run(scriptFile("name_editing.script"));
    endLater(run.front);
    EXPECT_EQ(run(runGame), 0);
    without = screenRows(displayBeforeEnding());
    recordWithout = readBytes("vurek.ini");
  }
  // The first run has saved a new record, so the file is put back for both runs to start alike.
  writeBytes("vurek.ini", "\"XYZ\",-1\r\n");
  {
    CoreRun run(scriptFile("name_editing.script"));
    FakeFrontEnd& f = run.front;
    RealtimeCore& core = run.core;
    for (const char* where : {"on the title", "in the name entry"}) {
      // Captured by value below, since the condition is called during the run, when this loop's
      // variables are gone.
      const bool title = std::string(where) == "on the title";
      f.add(
          where,
          [title] {
            // The checkpoint count is a second way in, for when the title is not seen on the
            // screen.
            return title ? shows("НАЖМИ ЛЮБУЮ КЛАВИШУ") || checkpointsPassed() > 1000
                         : shows("Ваше имя:");
          },
          [&] { core.pause(); });
      f.add(
          "paused", [&] { return f.pausedNow() && f.sleepingForever; },
          [&] {
            f.now_ += 2 * kSecond;
            core.keyPressed(key("Space"));
          });
    }
    endLater(f);
    EXPECT_EQ(run(runGame), 0);
    // Two pauses, each logged once at its beginning and once at its end.
    EXPECT_EQ(f.pauses.size(), 4u);
    with = screenRows(displayBeforeEnding());
    recordWith = readBytes("vurek.ini");
  }
  EXPECT_EQ(with, without);
  EXPECT_EQ(recordWith, recordWithout);
  // The replay went as the headless driver's does.
  EXPECT_EQ(recordWithout, "\"ABD\",0\r\n");
}

TEST_F(RealtimeCoreGame, AReplayWithoutTicksIsSeededWithZeroAndAPlayedRunWithTheLocalTime) {
  struct Case {
    const char* script;
    std::uint32_t seedTicks;
  };
  for (const Case& c : {Case{"run 10\n", 0}, Case{"ticks 77\nrun 10\n", 77}, Case{"", 1234567}}) {
    SCOPED_TRACE(c.script);
    CoreRun run(scriptOf(c.script));
    run.front.localTicks = 1234567;
    std::uint32_t seeded = 0;
    run.front.add(
        "seeded", [] { return checkpointsPassed() >= 5; },
        [&] {
          seeded = randomState;
          run.core.requestEnd();
        });
    EXPECT_EQ(run(runGame), 0);
    EXPECT_EQ(seeded, seedFromTimerTicks(c.seedTicks));
  }
}

TEST_F(RealtimeCoreGame, CtrlBreakEndsAReplayAndAPause) {
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "replaying");
    CoreRun run(scriptOf("run 500000000\n"));
    FakeFrontEnd& f = run.front;
    RealtimeCore& core = run.core;
    f.add(
        "the title", [] { return shows("НАЖМИ ЛЮБУЮ КЛАВИШУ"); },
        [&] {
          core.keyPressed(key("Space"));  // the script has the keyboard
          // Paused within the same action, so the Ctrl-Break below meets a halted replay instead
          // of a running one.
          if (paused) core.pause();
        });
    f.add(
        "a while on",
        [&] { return paused ? f.pausedNow() && f.sleepingForever : f.now_ > 13 * kSecond; },
        [&] {
          EXPECT_TRUE(shows("НАЖМИ ЛЮБУЮ КЛАВИШУ"));
          core.keyPressed(kCtrlBreak);
        });
    EXPECT_EQ(run(runGame), 0);
    // Ctrl-Break ends the program by itself, which the core keeps apart from an end asked for with
    // requestEnd().
    EXPECT_FALSE(core.endedByRequest());
    // Far below the 500,000,000 the script asks for, so the replay was cut short and did not run
    // out.
    EXPECT_LT(checkpointsPassed(), 100'000'000u);
    EXPECT_LT(f.now_, 14 * kSecond);
    EXPECT_EQ(f.pauses.size(), paused ? 2u : 0u);
  }
}

// Counts checkpoints for ever, with three beeps queued first.
void threeBeepsThenCount() {
  for (int i = 0; i < 3; ++i) queueTone(kBeepDivisor, kBeepCounts);
  for (;;) step();
}
// Has no way out of its own; the run ends when an action calls requestEnd().
void countForever() {
  for (;;) step();
}

TEST(RealtimeCore, TonesNotStartedMoveByThePauseAndTheSoundingOneIsCut) {
  CoreRun run;
  FakeFrontEnd& f = run.front;
  RealtimeCore& core = run.core;
  // All three beeps are handed over ahead of time with their start times, so 100 ms into the first
  // one the other two are still to come.
  f.add(
      "the first beep sounding",
      [&] { return f.tones.size() == 3 && f.now_ >= f.tones[0].start + 100 * kMs; },
      [&] { core.pause(); });
  f.add(
      "the pause", [&] { return f.pausedNow() && f.sleepingForever; },
      [&] {
        f.now_ += 5 * kSecond;
        core.keyPressed(key("a"));
      });
  f.add(
      "the beeps over", [&] { return f.tones.size() == 5 && f.now_ > f.tones[4].start + kSecond; },
      [&] { core.requestEnd(); });
  EXPECT_EQ(run(threeBeepsThenCount), 0);
  ASSERT_EQ(f.tones.size(), 5u);
  ASSERT_EQ(f.pauses.size(), 2u);
  const std::int64_t length = f.pauses[1].real - f.pauses[0].real;
  EXPECT_EQ(length, 5 * kSecond);
  EXPECT_EQ(f.cuts, 1);
  for (int i = 0; i < 2; ++i) {
    // Entries 3 and 4 are beeps 1 and 2 handed over again, 5 s later; a beep due at 11 s would now
    // start at 16 s. Beep 0, cut while sounding, is not played again.
    EXPECT_EQ(f.tones[3 + i].start, f.tones[1 + i].start + length) << i;
    EXPECT_EQ(f.tones[3 + i].length, f.tones[1 + i].length) << i;
  }
}

// Hold 1 is set before hold 2 is let go, so the pause passes from one to the other without a gap.
// Letting go of the last hold does not resume either: that takes a fresh key press.
TEST(RealtimeCore, AHeldPauseEndsOnlyWithAKeyAfterNothingHoldsIt) {
  CoreRun run;
  FakeFrontEnd& f = run.front;
  RealtimeCore& core = run.core;
  int resumedAfter = -1;
  int tried = 0;
  auto whilePaused = [&] { return f.pausedNow() && f.sleepingForever; };
  f.add(
      "running", [] { return checkpointsPassed() > 1000; }, [&] { core.hold(2, true); });
  // Keys while held, the hold let go, then keys that are no PC key press of their own.
  const std::vector<std::function<void()>> tries = {
      [&] { core.keyPressed(key("Space")); },
      [&] { core.hold(1, true); },
      [&] { core.hold(2, false); },
      [&] { core.keyPressed(key("Enter")); },
      [&] { core.hold(1, false); },
      [&] {
        core.keyPressed(KeyPress{kScanLeftShift, kNoCharacter});
      },
      [&] {
        core.keyPressed(KeyPress{kScanCapsLock, kNoCharacter});
      },
      [&] {
        core.keyPressed(KeyPress{kScanBreak, kNoCharacter});
      },                                             // Scroll Lock
      [&] { core.keyPressed(key("Space"), true); },  // a repeat
      [&] { core.pause(); },                         // Pause again
      [&] { core.keyPressed(key("F10")); },
  };
  for (const auto& attempt : tries) {
    f.add("paused", whilePaused, [&, attempt] {
      ++tried;
      // One entry means that the first pause is still on; a pause that had ended and begun again
      // would also satisfy whilePaused, but would have logged more.
      EXPECT_EQ(f.pauses.size(), 1u) << "resumed before try " << tried;
      attempt();
    });
  }
  f.add(
      "resumed", [&] { return !f.pausedNow() && !f.pauses.empty(); },
      [&] {
        resumedAfter = tried;
        core.requestEnd();
      });
  EXPECT_EQ(run(countForever), 0);
  // Only the last of the 11 tries, F10, may resume; an earlier resume would leave the later tries
  // waiting for a pause.
  EXPECT_EQ(resumedAfter, static_cast<int>(tries.size()));
  // No key pressed during the pause, not even the one that ended it, is left for the program to
  // read.
  EXPECT_EQ(keysWaiting(), 0);
}

}  // namespace
}  // namespace vurek
