#include "hosts/terminal/terminfo.h"

#include <term.h>
#include <unistd.h>

#include <cstring>

namespace vurek {

namespace {

constexpr char kAnsiCup[] = "\x1b[%i%p1%d;%p2%dH";

// A capability's string without its padding ($<5>, $<2*/>), which only slow hardware needed;
// "" where the entry has none.
std::string capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  std::string out;
  for (const char* at = value; *at;) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = std::strchr(at, '>');
      if (end) {
        at = end + 1;
        continue;
      }
    }
    out += *at++;
  }
  return out;
}

TerminalProfile profileOfCurrentEntry(const std::string& term) {
  TerminalProfile profile;
  profile.term = term;
  const std::string smcup = capability("smcup"), rmcup = capability("rmcup");
  const std::string clear = capability("clear");
  const std::string sgr0 = capability("sgr0");
  profile.alternateScreen = !smcup.empty() && !rmcup.empty();
  profile.cupFormat = capability("cup");
  profile.ansiCursor = profile.cupFormat == kAnsiCup;
  const int colours = tigetnum("colors");
  profile.colours = colours > 0 ? colours : 0;
  profile.rgb = tigetflag("RGB") > 0;
  profile.acsc = capability("acsc");
  profile.enterAcs = capability("smacs");
  profile.leaveAcs = capability("rmacs");
  if (profile.enterAcs.empty() || profile.leaveAcs.empty()) profile.acsc.clear();
  profile.focusOn = capability("fe");
  profile.focusOff = capability("fd");
  if ((profile.focusOn.empty() || profile.focusOff.empty()) &&
      smcup.find("\x1b[?1049h") != std::string::npos) {
    profile.focusOn = "\x1b[?1004h";
    profile.focusOff = "\x1b[?1004l";
  }
  // Taking over: the alternate screen (or, where there is none, the screen cleared), no line
  // wrap, a hidden cursor, the application keypad, plain attributes and a clear screen.
  profile.enter = (profile.alternateScreen ? smcup : "") + profile.focusOn + capability("rmam") +
                  capability("civis") + capability("smkx") + sgr0 + clear;
  // Giving back: attributes off and the screen cleared before the normal screen comes back (a
  // multiplexer may otherwise leave some of the game's rows on the shell's screen).
  profile.leave = profile.focusOff + sgr0 + clear + capability("rmkx") + capability("cnorm") +
                  capability("smam") + (profile.alternateScreen ? rmcup : "");
  return profile;
}

enum class Entry { kFound, kMissing, kHardcopy };

// Reads `term`'s entry.
Entry loadEntry(const char* term, TerminalProfile& profile) {
  int status = 0;
  if (setupterm(term, isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1, &status) != 0) {
    if (cur_term) del_curterm(cur_term);  // a printing terminal's entry is read all the same
    cur_term = nullptr;
    return status == 1 ? Entry::kHardcopy : Entry::kMissing;  // a printing terminal: no cursor
  }
  profile = profileOfCurrentEntry(term);
  del_curterm(cur_term);
  cur_term = nullptr;
  return Entry::kFound;
}

}  // namespace

TerminalProfile xtermProfile() {
  TerminalProfile profile;
  if (loadEntry("xterm-256color", profile) == Entry::kFound) return profile;
  profile.term = "xterm-256color";
  profile.focusOn = "\x1b[?1004h";
  profile.focusOff = "\x1b[?1004l";
  profile.enter = "\x1b[?1049h\x1b[?1004h\x1b[?7l\x1b[?25l\x1b[?1h\x1b=\x1b[m\x1b[H\x1b[2J";
  profile.leave = "\x1b[?1004l\x1b[m\x1b[H\x1b[2J\x1b[?1l\x1b>\x1b[?25h\x1b[?7h\x1b[?1049l";
  profile.cupFormat = kAnsiCup;
  profile.acsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  profile.enterAcs = "\x1b(0";
  profile.leaveAcs = "\x1b(B";
  return profile;
}

ProfileLookup lookUpTerminal(const char* term) {
  ProfileLookup lookup;
  if (term == nullptr || *term == '\0') {
    lookup.refused = true;
    lookup.message =
        "TERM is not set, so the terminal's kind is not known: set it (such as "
        "TERM=xterm-256color)";
    return lookup;
  }
  if (std::strcmp(term, "dumb") == 0) {
    lookup.refused = true;
    lookup.message =
        "the terminal (TERM=dumb) cannot place the cursor: the game needs one that "
        "can, such as xterm-256color";
    return lookup;
  }
  const Entry entry = loadEntry(term, lookup.profile);
  if (entry == Entry::kMissing) {
    lookup.message = std::string("TERM=") + term + " is not known here: playing as xterm-256color";
    lookup.profile = xtermProfile();
    return lookup;
  }
  if (entry == Entry::kHardcopy || lookup.profile.cupFormat.empty()) {
    lookup.refused = true;
    lookup.message = std::string("the terminal (TERM=") + term +
                     ") cannot place the cursor: the game needs one that can, such as "
                     "xterm-256color";
  }
  return lookup;
}

void appendCursorTo(const TerminalProfile& profile, std::string& out, int row, int column) {
  if (profile.ansiCursor) {
    out += "\x1b[";
    out += std::to_string(row);
    out += ';';
    out += std::to_string(column);
    out += 'H';
    return;
  }
  const char* placed = tiparm(profile.cupFormat.c_str(), row - 1, column - 1);
  if (placed) out += placed;
}

}  // namespace vurek
