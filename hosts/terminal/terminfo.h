#pragma once
// What the terminal can do, from its terminfo entry (the process's TERM): how to take the screen
// and give it back, whether the cursor can be hidden and placed, how many colours it shows, and
// its line-drawing set. A terminal the game cannot play on is refused before anything is sent.
#include <string>

namespace vurek {

struct TerminalProfile {
  std::string term;       // the entry used
  std::string enter;      // the alternate screen (or a clearing where the entry has none) and so on
  std::string leave;      // the way back: attributes off, cleared, cursor shown, normal screen
  std::string cupFormat;  // terminfo's cup, for terminals that do not place the cursor as ANSI does
  bool ansiCursor = true;       // cup is CSI row ; column H (and CSI n C moves forward)
  bool alternateScreen = true;  // smcup / rmcup
  int colours = 256;            // colors#
  bool rgb = false;             // the RGB flag: 24-bit colour
  std::string acsc;             // pairs of (VT100 line-drawing character, what the terminal shows)
  std::string enterAcs, leaveAcs;  // smacs / rmacs
  // Focus reports (CSI ? 1004 h): the entry's fe and fd, or xterm's where the entry has xterm's
  // alternate screen; part of `enter` and `leave`.
  std::string focusOn, focusOff;
};

// The outcome of looking the terminal up.
struct ProfileLookup {
  bool refused = false;  // the game cannot play on it: `message` says why
  std::string message;   // why it is refused, or a warning (an entry this machine lacks)
  TerminalProfile profile;
};

// Looks up `term` (the value of TERM, or null) in the terminfo database. Unset, "dumb", or an
// entry without cursor addressing is refused; a name with no entry here plays as xterm-256color
// with a warning.
ProfileLookup lookUpTerminal(const char* term);

// The profile of xterm-256color as this program knows it, used where the entry is missing.
TerminalProfile xtermProfile();

// The cursor placement at `row`, `column` (from 1) by the profile.
void appendCursorTo(const TerminalProfile& profile, std::string& out, int row, int column);

}  // namespace vurek
