#include "hosts/realtime/gamepad.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "console/pckeys.h"

namespace vurek {
namespace {

using B = PadButton;
using W = KeyWait;

PadAction press(std::uint8_t scan, int character) {
  return {PadAction::kPress, KeyPress{scan, character, false}};
}
const PadAction kNone{};
const PadAction kEnter = press(kScanEnter, 0x0D);
const PadAction kEsc = press(kScanEsc, 0x1B);
const PadAction kUp = press(kScanUp, 0), kDown = press(kScanDown, 0), kLeft = press(kScanLeft, 0),
                kRight = press(kScanRight, 0);

// Each screen gets the keys it can use, and none it would take wrongly.
TEST(Gamepad, EachScreenGetsOnlyTheKeysItCanUse) {
  struct Case {
    B button;
    W waiting;
    PadAction does;
  };
  const Case cases[] = {
      {B::kUp, W::kPlay, kUp},
      {B::kDown, W::kPlay, kDown},
      {B::kLeft, W::kPlay, kLeft},
      {B::kRight, W::kPlay, kRight},
      {B::kSouth, W::kPlay, kNone},  // an Enter would end the coming name entry
      {B::kEast, W::kPlay, kNone},
      {B::kSouth, W::kAnyKey, kEnter},
      {B::kEast, W::kAnyKey, kEsc},
      {B::kUp, W::kAnyKey, kNone},  // a cursor key on the title is class 0 on the briefing
      {B::kLeftShoulder, W::kAnyKey, kNone},
      {B::kSouth, W::kName, kEnter},
      {B::kEast, W::kName, kEsc},
      {B::kLeft, W::kName, kNone},
      {B::kSouth, W::kClass, press(0x0A, '9')},  // the class shown first, the beginners'
      {B::kEast, W::kClass, kNone},              // Esc would be class 0
      {B::kDown, W::kClass, kNone},
      {B::kWest, W::kClass, kNone},
      {B::kSouth, W::kNothing, kNone},  // a key wait already given its key
      {B::kStart, W::kPlay, {PadAction::kPause, {}}},
      {B::kStart, W::kNothing, {PadAction::kPause, {}}},
  };
  for (const Case& c : cases) {
    Gamepad pad;
    EXPECT_EQ(pad.buttonDown(c.button, c.waiting, false), c.does)
        << "button " << int(c.button) << " waiting " << int(c.waiting);
  }
  // Paused, any button goes on, Start too.
  for (const B button : {B::kStart, B::kSouth, B::kEast, B::kUp, B::kLeftShoulder}) {
    Gamepad pad;
    EXPECT_EQ(pad.buttonDown(button, W::kPlay, true), (PadAction{PadAction::kResume, {}}));
  }
}

// While a game cut short is offered, south answers yes and east no, whatever the screen
// behind says; no other button answers (nor goes on, nor pauses).
TEST(Gamepad, SouthAndEastAnswerTheOfferOfAGameCutShort) {
  const PadAction yes{PadAction::kYes, {}}, no{PadAction::kNo, {}};
  for (const bool paused : {false, true}) {
    for (const W waiting : {W::kNothing, W::kAnyKey, W::kPlay}) {
      Gamepad pad;
      pad.padsThere(true);
      EXPECT_EQ(pad.buttonDown(B::kSouth, waiting, paused, true), yes);
      EXPECT_EQ(pad.buttonDown(B::kEast, waiting, paused, true), no);
      for (const B other : {B::kStart, B::kWest, B::kNorth, B::kUp, B::kBack, B::kLeftShoulder}) {
        EXPECT_EQ(pad.buttonDown(other, waiting, paused, true), kNone) << int(other);
      }
    }
  }
}

TEST(Gamepad, TheShoulderButtonsStepThroughTheClassesAndSouthTakesTheOneShown) {
  Gamepad pad;
  EXPECT_EQ(pad.bandClass(W::kClass), -1);  // no pad there
  pad.padsThere(true);
  EXPECT_EQ(pad.bandClass(W::kClass), 9);
  EXPECT_EQ(pad.bandClass(W::kAnyKey), -1);
  EXPECT_EQ(pad.buttonDown(B::kRightShoulder, W::kClass, false),
            (PadAction{PadAction::kBandChanged, {}}));
  EXPECT_EQ(pad.bandClass(W::kClass), 0);  // round from 9 to 0
  pad.buttonDown(B::kLeftShoulder, W::kClass, false);
  pad.buttonDown(B::kLeftShoulder, W::kClass, false);
  pad.buttonDown(B::kLeftShoulder, W::kClass, false);
  EXPECT_EQ(pad.bandClass(W::kClass), 7);
  EXPECT_EQ(pad.buttonDown(B::kSouth, W::kClass, false), press(0x08, '7'));
  // The next briefing starts from the class taken last.
  EXPECT_EQ(pad.bandClass(W::kClass), 7);
  pad.buttonDown(B::kRightShoulder, W::kClass, false);
  pad.buttonDown(B::kRightShoulder, W::kClass, false);
  pad.buttonDown(B::kRightShoulder, W::kClass, false);
  EXPECT_EQ(pad.buttonDown(B::kSouth, W::kClass, false), press(0x0B, '0'));
  pad.buttonDown(B::kRightShoulder, W::kClass, false);
  EXPECT_EQ(pad.buttonDown(B::kSouth, W::kClass, false), press(0x02, '1'));
  EXPECT_EQ(classBandText(7).size(), 80u);
  EXPECT_NE(classBandText(7).find("7"), std::string::npos);
}

// The stick steers once each time it comes to point another way, past the half, and lets go
// only near the middle.
TEST(Gamepad, TheStickSteersOnceForEachWayItComesToPoint) {
  Gamepad pad;
  EXPECT_EQ(pad.stickMoved(0.2, 0.1, W::kPlay, false), kNone);
  EXPECT_EQ(pad.stickMoved(0.4, 0.0, W::kPlay, false), kNone);  // not yet half way
  EXPECT_EQ(pad.stickMoved(0.8, 0.1, W::kPlay, false), kRight);
  EXPECT_EQ(pad.stickMoved(0.9, 0.2, W::kPlay, false), kNone);  // still right
  EXPECT_EQ(pad.stickMoved(0.4, 0.0, W::kPlay, false), kNone);  // between: still held right
  EXPECT_EQ(pad.stickMoved(0.6, 0.0, W::kPlay, false), kNone);
  EXPECT_EQ(pad.stickMoved(0.3, -0.9, W::kPlay, false), kUp);
  EXPECT_EQ(pad.stickMoved(0.0, 0.0, W::kPlay, false), kNone);
  EXPECT_EQ(pad.stickMoved(0.0, -0.9, W::kPlay, false), kUp);  // again, after letting go
  EXPECT_EQ(pad.stickMoved(-0.7, 0.6, W::kPlay, false), kLeft);
  EXPECT_EQ(pad.stickMoved(0.1, 0.7, W::kPlay, false), kDown);
  EXPECT_EQ(pad.stickMoved(-0.9, 0.0, W::kAnyKey, false), kNone);  // steers in play only
  EXPECT_EQ(pad.stickMoved(0.9, 0.0, W::kPlay, true), (PadAction{PadAction::kResume, {}}));
}

}  // namespace
}  // namespace vurek
