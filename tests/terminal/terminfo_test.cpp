#include "hosts/terminal/terminfo.h"

#include <gtest/gtest.h>

namespace vurek {
namespace {

TEST(TerminalProfile, RefusedUnknownAndKnownTerminals) {
  for (const char* term : {static_cast<const char*>(nullptr), "", "dumb"}) {
    const ProfileLookup lookup = lookUpTerminal(term);
    EXPECT_TRUE(lookup.refused) << (term ? term : "unset");
    EXPECT_FALSE(lookup.message.empty());
  }
  // An entry without cursor addressing (a printing terminal).
  EXPECT_TRUE(lookUpTerminal("lpr").refused);

  const ProfileLookup unknown = lookUpTerminal("no-such-terminal-here");
  EXPECT_FALSE(unknown.refused);
  EXPECT_NE(unknown.message.find("xterm-256color"), std::string::npos);
  EXPECT_EQ(unknown.profile.colours, 256);
  EXPECT_TRUE(unknown.profile.alternateScreen);
}

TEST(TerminalProfile, WhatEachEntryGives) {
  struct Expected {
    const char* term;
    int colours;
    bool alternateScreen;
  };
  const Expected cases[] = {
      {"xterm-256color", 256, true}, {"screen.xterm-256color", 256, true},
      {"screen", 8, true},           {"linux", 8, false},
      {"vt100", 0, false},
  };
  for (const Expected& c : cases) {
    const ProfileLookup lookup = lookUpTerminal(c.term);
    ASSERT_FALSE(lookup.refused) << c.term << ": " << lookup.message;
    EXPECT_TRUE(lookup.message.empty()) << c.term << ": " << lookup.message;
    const TerminalProfile& profile = lookup.profile;
    EXPECT_EQ(profile.colours, c.colours) << c.term;
    EXPECT_EQ(profile.alternateScreen, c.alternateScreen) << c.term;
    EXPECT_TRUE(profile.ansiCursor) << c.term;  // vt100's padding is left out
    // Given back with the screen cleared first: before the normal screen comes back, and as
    // the whole of the end where there is no alternate screen.
    const std::size_t cleared = profile.leave.find("\x1b[H\x1b[2J") != std::string::npos
                                    ? profile.leave.find("\x1b[H\x1b[2J")
                                    : profile.leave.find("\x1b[H\x1b[J");
    ASSERT_NE(cleared, std::string::npos) << c.term;
    if (c.alternateScreen) {
      EXPECT_LT(cleared, profile.leave.find("\x1b[?1049l")) << c.term;
    } else {
      EXPECT_EQ(profile.enter.find("\x1b[?1049h"), std::string::npos) << c.term;
      EXPECT_NE(profile.enter.find("\x1b[H\x1b[J"), std::string::npos) << c.term;
    }
  }
  EXPECT_TRUE(lookUpTerminal("xterm-direct").profile.rgb);
}

TEST(TerminalProfile, CursorPlacementByTheEntry) {
  TerminalProfile ansi = xtermProfile();
  std::string out;
  appendCursorTo(ansi, out, 3, 17);
  EXPECT_EQ(out, "\x1b[3;17H");
  // A terminal that places the cursor its own way (the VT52's ESC Y row column, from 32).
  TerminalProfile vt52 = lookUpTerminal("vt52").profile;
  ASSERT_FALSE(vt52.ansiCursor);
  out.clear();
  appendCursorTo(vt52, out, 3, 17);
  EXPECT_EQ(out, std::string("\x1bY") + static_cast<char>(32 + 2) + static_cast<char>(32 + 16));
}

}  // namespace
}  // namespace vurek
