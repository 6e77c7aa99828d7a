/*
 * Tests the two ways a key press reaches the program. keyboardPress puts a press in; an untrapped
 * key waits in a buffer for pollKey, while a trapped one stays pending until eventCheckpoint
 * starts its handler. A key needs both enableKeyTrap and setKeyHandler before its handler can run,
 * and a handler finishes with returnFromKeyHandler or ends the program. The handlers here note
 * their names in a shared list, whose order shows how they nested. The last tests cover the break
 * key, presses from a second thread and requests for a host call.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/errors.h"
#include "console/screen.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::runOnConsole;

// Shared by the handlers and the test programs, so the fixture empties it before each test.
std::vector<std::string> calls;  // what the handlers did, in order

void pressUp() {
  keyboardPress(kScanUp, 0);
}
void pressLeft() {
  keyboardPress(kScanLeft, 0);
}
void pressF10() {
  keyboardPress(kScanF10, 0);
}

// The checkpoint before the push lets another pending handler run first and put its name ahead of
// "up"; the one after it lets a later press nest there too.
void upHandler() {
  eventCheckpoint();
  calls.push_back("up");
  eventCheckpoint();
  returnFromKeyHandler();
}
void leftHandler() {
  eventCheckpoint();
  calls.push_back("left");
  eventCheckpoint();
  returnFromKeyHandler();
}
// Notes itself before its checkpoint, unlike the arrow handlers, so "f10" stays first even if an
// arrow's handler nests inside. It ends the program instead of returning.
void f10Handler() {
  calls.push_back("f10");
  eventCheckpoint();
  endProgram(0);
}

// Traps keys 10 to 14 but gives handlers to 10, 11 and 12 alone; no test here presses 13 or 14
// after this.
void armArrowsAndF10() {
  for (float key : {11.0f, 12.0f, 13.0f, 14.0f, 10.0f}) enableKeyTrap(key);
  setKeyHandler(11, upHandler);
  setKeyHandler(12, leftHandler);
  setKeyHandler(10, f10Handler);
}

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
};

TEST_F(Keyboard, PollKeyGivesOneOrTwoBytesAndNeverWaits) {
  EXPECT_EQ(0, runOnConsole([] {
              EXPECT_EQ(pollKey(), "");
              keyboardPress(0x1E, 'a');
              keyboardPress(kScanF1, 0);
              keyboardPress(kScanUp, 0);
              keyboardPress(0x2A, kNoCharacter);  // Shift alone delivers nothing
              EXPECT_EQ(pollKey(), "a");
              // A key without a character gives a zero byte and then its scan code, so F1 (0x3B)
              // reads as ';' and Up (0x48) as 'H'. The length 2 is needed because the string would
              // otherwise end at the zero byte.
              EXPECT_EQ(pollKey(), std::string("\0;", 2));
              EXPECT_EQ(pollKey(), std::string("\0H", 2));
              EXPECT_EQ(pollKey(), "");
            }));
}

TEST_F(Keyboard, BufferHoldsFifteenKeysAndDropsTheRest) {
  EXPECT_EQ(0, runOnConsole([] {
              // Of the 20 keys 'a' to 't', the first 15 are kept and 'p' to 't' are lost: a full
              // buffer refuses new keys and does not push out old ones.
              for (int i = 0; i < 20; ++i) keyboardPress(0x02, 'a' + i);
              EXPECT_EQ(keysWaiting(), 15);
              std::string taken;
              for (std::string key; !(key = pollKey()).empty();) taken += key;
              EXPECT_EQ(taken, "abcdefghijklmno");
              // Room again after the buffer was read.
              keyboardPress(0x02, 'z');
              EXPECT_EQ(pollKey(), "z");
            }));
}

// A trap remembers that its key was pressed, not how often, so three presses make one run and the
// second checkpoint finds nothing left.
TEST_F(Keyboard, SeveralPressesBeforeTheCheckpointRunTheHandlerOnce) {
  EXPECT_EQ(0, runOnConsole([] {
              armArrowsAndF10();
              pressUp();
              pressUp();
              pressUp();
              EXPECT_EQ(pollKey(), "");  // trapped keys never reach the buffer
              eventCheckpoint();
              eventCheckpoint();
              EXPECT_EQ(calls, std::vector<std::string>{"up"});
            }));
}

TEST_F(Keyboard, ReArmingAtEveryStepNeitherLosesNorRepeatsAPress) {
  EXPECT_EQ(0, runOnConsole([] {
              enableKeyTrap(11);
              pressUp();  // pending, but no handler yet
              eventCheckpoint();
              EXPECT_TRUE(calls.empty());
              // In the first step, enabling the trap again must not drop the pending press, and
              // the checkpoint after setKeyHandler runs it. The two later steps must not run it
              // again.
              for (int step = 0; step < 3; ++step) {
                enableKeyTrap(11);
                eventCheckpoint();
                setKeyHandler(11, upHandler);
                eventCheckpoint();
              }
              EXPECT_EQ(calls, std::vector<std::string>{"up"});
            }));
}

TEST_F(Keyboard, F10BeforeAnArrowWhenBothArePending) {
  EXPECT_EQ(0, runOnConsole([] {
              armArrowsAndF10();
              // Up is pressed first, so the order of the presses cannot be what puts F10 ahead.
              pressUp();
              pressF10();
              eventCheckpoint();
              ADD_FAILURE() << "the F10 handler should have ended the program";
            }));
  // F10's handler starts first; its own checkpoint may still run the arrow's, nested.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "f10");
}

// Left is pressed first, but key 11 (up) starts before key 12 (left). Up's first checkpoint then
// runs left's handler to its end before up notes itself, which gives "left", "up": the handler
// that starts first has the last word.
TEST_F(Keyboard, HandlersNestAndTheLowerKeyAssignsLast) {
  EXPECT_EQ(0, runOnConsole([] {
              armArrowsAndF10();
              pressLeft();
              pressUp();
              eventCheckpoint();  // starts up's handler; its first checkpoint starts left's
              eventCheckpoint();
              EXPECT_EQ(calls, (std::vector<std::string>{"left", "up"}));
            }));
}

TEST_F(Keyboard, AHandlersOwnKeyWaitsUntilItReturns) {
  static int runs;
  runs = 0;
  EXPECT_EQ(0, runOnConsole([] {
              enableKeyTrap(11);
              // The press made inside the first run stays pending through the handler's own
              // checkpoint, as a handler does not nest in itself. The next outer checkpoint makes
              // run 2, which presses nothing, so the third finds no work. The counter is static
              // because this lambda captures nothing.
              setKeyHandler(11, [] {
                ++runs;
                if (runs == 1) pressUp();  // pressed again while its handler runs
                eventCheckpoint();
                returnFromKeyHandler();
              });
              pressUp();
              eventCheckpoint();
              EXPECT_EQ(runs, 1);
              eventCheckpoint();
              EXPECT_EQ(runs, 2);
              eventCheckpoint();
              EXPECT_EQ(runs, 2);
            }));
}

// A trap goes by the scan code, not the character: the keypad's 8 shares its scan code with Up, so
// once key 11 is trapped it starts up's handler instead of giving "8".
TEST_F(Keyboard, KeypadDigitsActAsTheArrowsOnceTrapped) {
  EXPECT_EQ(0, runOnConsole([] {
              keyboardPress(kScanUp, '8');
              EXPECT_EQ(pollKey(), "8");  // not trapped yet: an ordinary key
              armArrowsAndF10();
              keyboardPress(kScanUp, '8');
              keyboardPress(kScanLeft, '4');
              EXPECT_EQ(keysWaiting(), 0);
              eventCheckpoint();
              eventCheckpoint();
              EXPECT_EQ(calls, (std::vector<std::string>{"left", "up"}));
            }));
}

// Both ends of the range are tried: 0 and 32 stop the program, 31 is accepted.
TEST_F(Keyboard, KeyNumbersOutsideOneTo31StopWithError5) {
  EXPECT_EQ(kErrorIllegalArgument, runOnConsole([] { enableKeyTrap(0); }));
  EXPECT_EQ(kErrorIllegalArgument, runOnConsole([] { setKeyHandler(32, upHandler); }));
  EXPECT_EQ(0, runOnConsole([] { enableKeyTrap(31); }));
}

TEST_F(Keyboard, ReturnOutsideAHandlerStopsWithError3) {
  EXPECT_EQ(kErrorReturnWithoutHandler, runOnConsole([] { returnFromKeyHandler(); }));
  EXPECT_EQ(lastErrorReport(), "Error 3  at pgm-ctr: 1050 ");
}

TEST_F(Keyboard, CtrlBreakEndsAtTheNextOutputAndEmptiesTheBuffer) {
  EXPECT_EQ(0, runOnConsole([] {
              setScreenMode(9);
              keyboardPress(0x1E, 'a');
              // The last argument says that Ctrl is held. The break is only noted here; writeText
              // carries it out and does not return, so "after output" is missing from the list,
              // and the waiting 'a' is gone.
              keyboardPress(kScanBreak, kNoCharacter, true);
              eventCheckpoint();  // checkpoints do not carry out the break
              calls.push_back("before output");
              writeText("x");
              calls.push_back("after output");
            }));
  EXPECT_EQ(calls, std::vector<std::string>{"before output"});
  EXPECT_EQ(keysWaiting(), 0);
}

TEST_F(Keyboard, CtrlBreakDuringAKeyWaitActsOnlyWhenAKeyArrives) {
  EXPECT_EQ(0, runOnConsole([] {
              keyboardPress(kScanBreak, kNoCharacter, true);
              EXPECT_EQ(pollKey(), "");  // nothing in the buffer: the poll goes on
              calls.push_back("polled");
              keyboardPress(0x1E, 'a');
              // This poll finds a key, so the noted break ends the program inside it and the next
              // push is not reached.
              pollKey();
              calls.push_back("after the key");
            }));
  EXPECT_EQ(calls, std::vector<std::string>{"polled"});
}

TEST_F(Keyboard, ScrollLockWithoutCtrlIsNoBreak) {
  EXPECT_EQ(0, runOnConsole([] {
              keyboardPress(kScanBreak, kNoCharacter, false);
              writeText("x");
              calls.push_back("still running");
            }));
  EXPECT_EQ(calls, std::vector<std::string>{"still running"});
}

TEST_F(Keyboard, PressesFromAnotherThreadReachTheGame) {
  static int ups;
  ups = 0;
  EXPECT_EQ(0, runOnConsole([] {
              enableKeyTrap(11);
              setKeyHandler(11, [] {
                ++ups;
                returnFromKeyHandler();
              });
              std::thread keyboard([] {
                for (int i = 0; i < 2000; ++i) {
                  keyboardPress(kScanUp, 0);
                  keyboardPress(0x1E, 'a');
                  std::this_thread::yield();
                }
              });
              int letters = 0;
              // Sure to end: the thread offers 2000 letters and the buffer keeps up to 15, so 15
              // can be taken however the threads interleave.
              while (letters < 15) {
                eventCheckpoint();
                if (!pollKey().empty()) ++letters;
              }
              keyboard.join();
              // Runs a press that is still pending after the thread has ended. Presses that fall
              // between two checkpoints merge into one run, so the number of runs can be bounded
              // but not foretold.
              for (int i = 0; i < 10; ++i) eventCheckpoint();
              EXPECT_GE(ups, 1);
              EXPECT_LE(ups, 2000);
            }));
}

// The window asks for its host call from its own thread when a key arrives, which may be while
// the game is in the host call of a stop: that request must bring a further call at the next
// checkpoint and not be lost until some later stop.
TEST_F(Keyboard, AHostCallRequestedDuringAHostCallIsNotLost) {
  testing::TestHost host;
  host.onCheckpoint = [&host] {
    // A key arrived just after the host took its keys.
    if (host.checkpointStops == 1) requestHostCall();
  };
  EXPECT_EQ(0, runProgram(host, [] {
              // The first of the five checkpoints stops for the host, whose callback asks for
              // another call; the second stops for that request. The callback asks at stop 1
              // alone, so the other three pass and the count is 2.
              stopAtCheckpoint(checkpointsPassed() + 1);
              for (int i = 0; i < 5; ++i) eventCheckpoint();
            }));
  EXPECT_EQ(host.checkpointStops, 2);
}

}  // namespace
}  // namespace vurek
