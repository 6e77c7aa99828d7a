/*
 * Describes the command line in one table and derives from it the parsing, the checks, the lookup
 * of settings by name and most of the help. parseOptions finds the row of each argument and works
 * out its value, and readOptionValue stores that value through the member pointer the row carries
 * in `into`. optionsFit needs the list `given` that parseOptions fills, and a front end that has
 * been decided, so it comes after both. Failures are reported as false with a sentence in `error`;
 * fields read before the failure keep their new values. helpText walks the same tables, so a new
 * row shows up there without further work.
 */
#include "hosts/options/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vurek {

namespace {

// Sets of front ends, one bit each, so that they combine with | and are tested with &.
// optionGroups compares them for equality: two options share a heading in the help when their sets
// are the same, not when they merely overlap.
constexpr FrontEnds kHeadless = only(FrontEnd::headless);
constexpr FrontEnds kWindow = only(FrontEnd::window);
constexpr FrontEnds kTerminal = only(FrontEnd::terminal);
constexpr FrontEnds kRealTime = kWindow | kTerminal;

// The lines of the help are folded to this width.
constexpr std::size_t kHelpWidth = 79;

// The whole text must be the number: std::from_chars skips no blanks and takes no plus sign, and
// the test of `at` refuses trailing characters, as in "16x". A number too large for int comes back
// as a failure and leaves `value` unchanged. A minus sign is read, so the caller has to check the
// range.
bool readWholeNumber(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  auto [at, failure] = std::from_chars(text.data(), end, value);
  return !text.empty() && failure == std::errc() && at == end;
}

// How an option and its value are shown in the help: "  -h, --help" or "      --scale N".
std::string optionColumn(const Option& option) {
  std::string column = "  ";
  if (option.alias.empty()) {
    // Four spaces, the width of "-h, ", so that the long names stand under each other with or
    // without an alias.
    column += "    ";
  } else {
    column.append(option.alias).append(", ");
  }
  column += option.name;
  if (!option.value.empty()) column.append(" ").append(option.value);
  return column;
}

// Appends `text` folded into lines of at most kHelpWidth, each after an indent of `indent`.
void appendFolded(std::string& out, std::string_view text, std::size_t indent,
                  std::size_t firstLineUsed) {
  // The columns taken on the current line. The caller has already written `firstLineUsed` of them,
  // such as the option's own column, and they count towards the width of the first line.
  std::size_t used = firstLineUsed;
  bool lineEmpty = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the space before the word: with 70 columns used, a word of 8 letters still fits (70
    // + 1 + 8 = 79) and one of 9 goes to the next line. The first word of a line is not tested, so
    // a word wider than the line is written anyway instead of folding for ever.
    if (!lineEmpty && used + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(indent, ' ');
      used = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++used;
    }
    out += word;
    // Columns, not bytes: a UTF-8 character takes one column whatever its length.
    used += std::count_if(word.begin(), word.end(), [](char c) { return (c & 0xC0) != 0x80; });
    lineEmpty = false;
  }
  out += '\n';
}

}  // namespace

// Built on the first call and constant from then on, so the pointers to rows that settingNamed and
// optionGroups hand out stay good. The order of the rows is the order of the help, and the first
// row with a new set of front ends also places that group.
const std::vector<Option>& optionTable() {
  // An empty `value` makes a row a switch; otherwise it is the word the help shows for the value,
  // and "FILE" also marks a name that resolveFileOptions may change. The type held by `into`
  // decides how the text is read. `setting` lets settingNamed find the row and lets a switch take
  // =yes or =no. A name has to begin with "--", because the name of a setting is made by dropping
  // two characters.
  static const std::vector<Option> table = {
      {.name = "--help",
       .alias = "-h",
       .help = "show this help",
       .frontEnds = kEveryFrontEnd,
       .into = &Options::help},
      {.name = "--version",
       .help = "show the version",
       .frontEnds = kEveryFrontEnd,
       .into = &Options::version},
      {.name = "--own-record",
       .help = "play on the player's own record file (vurek.ini here, else in the data folder) "
               "where the game is installed with the machine's shared table",
       .frontEnds = kEveryFrontEnd,
       .into = &Options::ownRecord},
      {.name = "--script",
       .value = "FILE",
       .help = "run headless on a script of commands (- reads standard input), as fast as the "
               "machine allows, with no window and no sound",
       .frontEnds = kHeadless,
       .into = &Options::scriptFile,
       .chooses = FrontEnd::headless},
      {.name = "--verify",
       .value = "FILE",
       .help = "play a recording (or a link) headless as fast as the machine allows and say, "
               "for each game, its result and whether it was verified or where it diverged "
               "(status 0: all verified, 1: one diverged, 2: no recording)",
       .frontEnds = kHeadless,
       .into = &Options::verifyFile,
       .chooses = FrontEnd::headless},
      {.name = "--terminal",
       .help = "play in the terminal, in 80 x 25 character cells, also over SSH (the default "
               "when there is no display and standard input and output are terminals)",
       .frontEnds = kTerminal,
       .into = &Options::terminal,
       .chooses = FrontEnd::terminal},
      {.name = "--scale",
       .value = "N",
       .help = "start with a window of N x 640 by N x 480 pixels (default 2)",
       .frontEnds = kWindow,
       .into = WholeNumberIn{&Options::scale, 1, 16},
       .setting = true},
      {.name = "--square-pixels",
       .help = "show the 640 x 350 picture unstretched instead of at 4:3",
       .frontEnds = kWindow,
       .into = &Options::squarePixels,
       .setting = true},
      {.name = "--fullscreen",
       .help = "start in full screen (Alt+Enter switches it on and off)",
       .frontEnds = kWindow,
       .into = &Options::fullscreen,
       .setting = true},
      {.name = "--speed",
       .value = "PERCENT",
       .help = "make the emulated machine faster or slower (default 100)",
       .frontEnds = kRealTime,
       .into = WholeNumberIn{&Options::speedPercent, 1, 100000},
       .setting = true},
      {.name = "--mute",
       .help = "no sound (in the terminal: no bell)",
       .frontEnds = kRealTime,
       .into = &Options::mute,
       .setting = true},
      {.name = "--steer",
       .value = "SET",
       .help = "steer in play with the cursor keys and one set of keys more: arrows (the keypad's "
               "8 4 6 2, the default), wasd, hjkl or digits (the top row's 8 4 6 2)",
       .frontEnds = kRealTime,
       .into = OneWordOf{&Options::steer, {"arrows", "wasd", "hjkl", "digits"}},
       .setting = true},
      {.name = "--up",
       .value = "KEYS",
       .help = "more keys that steer up in play, by the key names of scripts (w, KP8, Space, "
               "F5...), separated by spaces; elsewhere each is the key it always is",
       .frontEnds = kRealTime,
       .into = &Options::upKeys,
       .setting = true,
       .mayBeEmpty = true},
      {.name = "--down",
       .value = "KEYS",
       .help = "more keys that steer down in play",
       .frontEnds = kRealTime,
       .into = &Options::downKeys,
       .setting = true,
       .mayBeEmpty = true},
      {.name = "--left",
       .value = "KEYS",
       .help = "more keys that steer left in play",
       .frontEnds = kRealTime,
       .into = &Options::leftKeys,
       .setting = true,
       .mayBeEmpty = true},
      {.name = "--right",
       .value = "KEYS",
       .help = "more keys that steer right in play",
       .frontEnds = kRealTime,
       .into = &Options::rightKeys,
       .setting = true,
       .mayBeEmpty = true},
      {.name = "--pause",
       .value = "KEYS",
       .help = "more keys that pause in play (besides Pause, or F12 in the terminal)",
       .frontEnds = kRealTime,
       .into = &Options::pauseKeys,
       .setting = true,
       .mayBeEmpty = true},
      {.name = "--config",
       .value = "FILE",
       .help = "read the settings from FILE instead of $XDG_CONFIG_HOME/vurek/vurek.conf",
       .frontEnds = kRealTime,
       .into = &Options::configFile},
      {.name = "--no-config",
       .help = "read no settings file",
       .frontEnds = kRealTime,
       .into = &Options::noConfig},
      {.name = "--write-config",
       .help = "write a settings file with every setting at its value (the other options "
               "given included) and end; never over a file that is there",
       .frontEnds = kRealTime,
       .into = &Options::writeConfig},
      {.name = "--record",
       .value = "FILE",
       .help = "write the run as a recording that --script, --replay and --verify play the "
               "same in any folder (it carries the record file's steps and checks); never over "
               "the record file, a file that holds something else or a block device",
       .frontEnds = kRealTime | kHeadless,
       .into = &Options::recordFile},
      {.name = "--replay",
       .value = "FILE",
       .help = "play a script, a recording or a link (#game=..., or a file holding one) at the "
               "real pace, in the window or the terminal; last is the newest kept run, best the "
               "run of the current record",
       .frontEnds = kRealTime,
       .into = &Options::replayFile},
      {.name = "--watch",
       .value = "[FILE]",
       .help = "watch a game as it is played: the newest of your games that runs, or the run "
               "in FILE (one its player made readable); ends with the game, or with F10 or "
               "Ctrl+C",
       .frontEnds = kRealTime,
       .into = &Options::watchFile,
       .mayBeEmpty = true,
       .valueMayBeLeftOut = true},
      {.name = "--game",
       .value = "N",
       .help = "with --replay: play the earlier games of the run at full speed, then game N at "
               "the real pace",
       .frontEnds = kRealTime,
       .into = WholeNumberIn{&Options::replayGame, 1, 1000000}},
      {.name = "--no-keep",
       .help = "keep nothing of this run (every run is kept otherwise, in "
               "$XDG_STATE_HOME/vurek/games: the last 50 and those that set a record)",
       .frontEnds = kRealTime,
       .into = &Options::noKeep},
      {.name = "--link",
       .value = "FILE",
       .help = "print the link (#game=...) that carries a recording: --replay and --verify "
               "take it, and the page plays it after its address",
       .frontEnds = kEveryFrontEnd,
       .into = &Options::linkFile},
      {.name = "--games",
       .help = "list the kept runs and their games (--replay last, --replay best and "
               "--replay FILE --game N play them)",
       .frontEnds = kEveryFrontEnd,
       .into = &Options::games},
      {.name = "--trace",
       .value = "FILE",
       .help = "write timings of steps, keys and frames (for the benchmarks)",
       .frontEnds = kWindow,
       .into = &Options::traceFile},
  };
  return table;
}

// Text for the help: helpText prints these rows, and changing one changes no key. A row without
// `where` holds for all front ends, and a key that acts differently in the terminal has a second
// row, as Pause does.
const std::vector<Key>& keyTable() {
  static const std::vector<Key> table = {
      {.keys = "any key",
       .does = "ends the title screen and, after the results, starts the next game"},
      {.keys = "0-9",
       .does = "the class on the briefing screen: 9 is the slowest, 1 the fastest with a pause, 0 "
               "has none"},
      {.keys = "cursor keys, or keypad 8 4 6 2",
       .does = "steer the snake (from the first step of play on, on every screen)"},
      {.keys = "the keys of the settings steer, up, down, left, right and pause",
       .does = "steer, or pause, in play (until the head reaches a wall) as the cursor keys and "
               "Pause do; on the other screens each is the key it always is",
       .where = "the window and the terminal"},
      {.keys = "letters, Backspace, Esc, Enter",
       .does = "type the name of a new record holder; Esc clears it, Enter ends it"},
      {.keys = "F10", .does = "ends the program, once play has begun"},
      {.keys = "Ctrl+Break (Ctrl+Pause or Ctrl+Scroll Lock)",
       .does = "ends the program at the next text written or key read",
       .where = "the window and the web page"},
      {.keys = "Ctrl+C",
       .does = "stands for Ctrl+Break and ends the program at the next text written or key read",
       .where = "the terminal"},
      {.keys = "closing the window", .does = "ends the program", .where = "the window"},
      {.keys = "Alt+Enter",
       .does = "full screen on and off",
       .where = "the window and the web page"},
      {.keys = "Pause",
       .does = "halts the game until the next key, which does nothing else",
       .where = "the window and the web page"},
      {.keys = "F12, or the terminal's own Pause",
       .does = "halts the game until the next key, which does nothing else",
       .where = "the terminal"},
      {.keys = "Ctrl+Z",
       .does = "suspends the program for the shell (fg goes on, paused until a key); where it "
               "cannot be stopped, pauses the game",
       .where = "the terminal"},
      {.keys = "a gamepad",
       .does = "the D-pad or the left stick steers in play; south is Enter and east Esc (the "
               "title, the results, the name entry); on the briefing the shoulder buttons step "
               "through the classes, shown in a band, and south takes the one shown; Start "
               "pauses, and any button goes on; south answers yes to a game cut short offered "
               "to go on, east no",
       .where = "the window and the web page"},
  };
  return table;
}

// For the row "Ctrl+Z" the result ends in "(in the terminal)"; a row with an empty `where` gives
// its text as it stands.
std::string keyMeaning(const Key& key) {
  std::string meaning(key.does);
  if (!key.where.empty()) meaning.append(" (in ").append(key.where).append(")");
  return meaning;
}

// The switch has no default, so a compiler that checks enum switches can point out a front end
// added without a name. The "?" is for a value that is none of the enumerators, which
// frontEndsInWords could make by casting an unused bit.
std::string_view frontEndName(FrontEnd frontEnd) {
  switch (frontEnd) {
    case FrontEnd::headless:
      return "headless";
    case FrontEnd::window:
      return "window";
    case FrontEnd::terminal:
      return "terminal";
  }
  return "?";
}

std::string frontEndsInWords(FrontEnds frontEnds) {
  if (frontEnds == kEveryFrontEnd) return "every front end";
  std::vector<std::string_view> names;
  // The number of a bit is the value of its FrontEnd, so the names come out in the order of the
  // enumerators. The loop ends once the bit is greater than the whole set, since no higher bit can
  // be in it.
  for (unsigned bit = 0; (1u << bit) <= frontEnds && bit < 32; ++bit) {
    if (frontEnds & (1u << bit)) names.push_back(frontEndName(static_cast<FrontEnd>(bit)));
  }
  std::string words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with " and ", those before it with ", ": two names give "A and B",
    // three give "A, B and C". One name stands alone, and an empty set gives an empty text.
    if (i > 0) words += i + 1 == names.size() ? " and " : ", ";
    words += names[i];
  }
  return words;
}

// Groups appear in the order in which their sets first occur in the table, and their options keep
// the order of the rows. --help opens the group for every front end, so --link and --games join it
// at the top although their rows stand near the end. The present table gives six groups; --record
// has one of its own, because no other row has its set.
std::vector<OptionGroup> optionGroups() {
  std::vector<OptionGroup> groups;
  for (const Option& option : optionTable()) {
    auto group = std::find_if(groups.begin(), groups.end(), [&](const OptionGroup& g) {
      return g.frontEnds == option.frontEnds;
    });
    if (group == groups.end()) {
      std::string heading;
      // The group for every front end keeps an empty heading, by which helpText knows to print
      // none.
      if (option.frontEnds != kEveryFrontEnd) {
        heading = frontEndsInWords(option.frontEnds);
        // Shifts one lower-case ASCII letter to upper case, "window" to "Window". It relies on the
        // heading being non-empty and beginning with such a letter, as the names from frontEndName
        // do.
        heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
        if (option.frontEnds == kWindow) heading += " (the default)";
      }
      groups.push_back({option.frontEnds, heading, {}});
      // push_back may move the vector's elements and make the old iterator invalid, so the new
      // group is looked up afresh.
      group = groups.end() - 1;
    }
    group->options.push_back(&option);
  }
  return groups;
}

// Adds to `options` without resetting it, so values that are there already stay unless an argument
// replaces them. It stops at the first wrong argument. Whether an option suits the front end is
// not checked here, as that can depend on arguments still to come; optionsFit does it afterwards.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
  const auto& table = optionTable();
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    // The first "=" splits name from value, so "--record=a=b" names the file "a=b". It is looked
    // for in arguments that begin with "--"; others, such as "-h", are looked up whole, as substr
    // with npos takes the full text.
    const std::size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : argument.npos;
    const std::string name = argument.substr(0, equals);
    const auto row = std::find_if(table.begin(), table.end(), [&](const Option& option) {
      // Without the test for an empty alias, an empty argument would match the first row that has
      // no alias.
      return option.name == name || (!option.alias.empty() && option.alias == name);
    });
    if (row == table.end()) {
      error = argument.rfind("-", 0) == 0 ? "unknown option " + name + " (see --help)"
                                          : "unexpected argument " + argument + " (see --help)";
      return false;
    }
    const Option& option = *row;
    // A second value would have to win over the first in silence: say so instead.
    if (!option.value.empty() &&
        std::find(options.given.begin(), options.given.end(), option.name) != options.given.end()) {
      // The search goes by the name in the table, so "--scale=2 --scale 3" is caught although the
      // two are written differently. Switches are exempt: in "--mute --mute=no" the later one
      // wins.
      error = std::string(option.name) + " is given twice";
      return false;
    }
    std::string value;
    const bool isSwitch = option.value.empty();
    if (isSwitch && equals == argument.npos) {
      // A bare switch is read as if "=yes" followed it, so readOptionValue needs no case of its
      // own for it.
      value = "yes";
    } else if (isSwitch && !option.setting) {
      // An "=" after a switch is accepted for settings alone, where the command line may have to
      // turn off what the settings file turned on.
      error = name + " takes no value";
      return false;
    } else if (equals != argument.npos) {
      value = argument.substr(equals + 1);
    } else if (option.valueMayBeLeftOut &&
               (at + 1 == arguments.size() || arguments[at + 1].rfind("-", 0) == 0)) {
      // Reached when nothing follows or the next argument begins with "-": in "--watch --mute" the
      // value stays empty and --mute is read as an option on the next turn. A file whose name
      // begins with "-" has to be given with "=".
      value.clear();
    } else if (at + 1 < arguments.size()) {
      // Takes the next argument whatever it begins with, so "--script -" gets its "-". Moving `at`
      // on keeps the loop from reading the value as an option again.
      value = arguments[++at];
    } else {
      error = name + " needs a value (" + std::string(option.name) + " " +
              std::string(option.value) + ")";
      return false;
    }
    if (!readOptionValue(option, value, options, error)) {
      // readOptionValue's message begins with a verb, so that the name can go in front: "--scale
      // takes a whole number from 1 to 16, not '0'".
      error = std::string(option.name) + " " + error;
      return false;
    }

    if (option.chooses) {
      // Two options may pick the same front end, as --script and --verify both pick the headless
      // one. --script with --terminal fails here, whichever comes first.
      if (options.chosen && *options.chosen != *option.chooses) {
        error = std::string(option.name) + " picks the " +
                std::string(frontEndName(*option.chooses)) +
                " front end, but another option "
                "picked the " +
                std::string(frontEndName(*options.chosen));
        return false;
      }
      options.chosen = option.chooses;
    }
    // The name from the table, not what was typed: "-h" is noted as "--help". The search for a
    // repeated option and optionsFit both compare with that name.
    options.given.push_back(option.name);
    // An empty watchFile is a valid value, so it cannot tell whether --watch was given; this flag
    // does.
    if (option.name == "--watch") options.watch = true;
  }
  return true;
}

// Goes by the type that `into` holds and writes the field after the value has passed its check, so
// a refused value leaves the field as it was. The message leaves out the option's name for the
// caller to add.
bool readOptionValue(const Option& option, const std::string& value, Options& options,
                     std::string& error) {
  if (auto flag = std::get_if<bool Options::*>(&option.into)) {
    if (value != "yes" && value != "no") {
      error = "takes yes or no, not " + shownValue(value);
      return false;
    }
    options.*(*flag) = value == "yes";
  } else if (auto text = std::get_if<std::string Options::*>(&option.into)) {
    // "--record=" is refused with "needs a non-empty FILE". The key lists may be empty, so "--up="
    // clears keys that were set before.
    if (value.empty() && !option.mayBeEmpty) {
      error = "needs a non-empty " + std::string(option.value);
      return false;
    }
    options.*(*text) = value;
  } else if (auto word = std::get_if<OneWordOf>(&option.into)) {
    // The word has to match exactly, capitals included. The message lists the choices: "takes
    // arrows, wasd, hjkl or digits, not 'esdf'".
    if (std::find(word->words.begin(), word->words.end(), value) == word->words.end()) {
      error = "takes ";
      for (std::size_t i = 0; i < word->words.size(); ++i) {
        if (i > 0) error += i + 1 == word->words.size() ? " or " : ", ";
        error += word->words[i];
      }
      error += ", not " + shownValue(value);
      return false;
    }
    options.*(word->field) = value;
  } else {
    // The kind that is left after the three above. A further kind in the variant needs its own
    // branch before this one, since std::get throws std::bad_variant_access when the variant holds
    // something else.
    const auto& number = std::get<WholeNumberIn>(option.into);
    int parsed = 0;
    // Both bounds belong to the range. readWholeNumber has to come first, as `parsed` means
    // nothing until it has succeeded.
    if (!readWholeNumber(value, parsed) || parsed < number.lowest || parsed > number.highest) {
      error = "takes a whole number from " + std::to_string(number.lowest) + " to " +
              std::to_string(number.highest) + ", not " + shownValue(value);
      return false;
    }
    options.*(number.field) = parsed;
  }
  return true;
}

// The reverse of readOptionValue: a value that function stored comes back as text it would accept
// again for the same option. The two have to change together when a kind of value is added. Texts
// are returned bare, without quotes or escapes.
std::string optionValueText(const Option& option, const Options& options) {
  if (auto flag = std::get_if<bool Options::*>(&option.into)) {
    return options.*(*flag) ? "yes" : "no";
  }
  if (auto text = std::get_if<std::string Options::*>(&option.into)) return options.*(*text);
  if (auto word = std::get_if<OneWordOf>(&option.into)) return options.*(word->field);
  return std::to_string(options.*(std::get<WholeNumberIn>(option.into).field));
}

// "scale" finds --scale; "script" gives null like an unknown word, because that row is no setting.
// The name is compared without its dashes, so "--scale" is not found.
const Option* settingNamed(std::string_view name) {
  for (const Option& option : optionTable()) {
    if (option.setting && option.name.substr(2) == name) return &option;
  }
  return nullptr;
}

std::string shownValue(std::string_view value) {
  std::string shown = "'";
  for (char c : value) {
    // Plain char may be signed, and a byte of a UTF-8 letter would then be negative and pass for a
    // control character. As unsigned, bytes from 0x80 up are copied and such letters stay
    // readable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      // A tab becomes \x09 and an escape character \x1B, so a control character in a value is
      // shown in the message instead of acting on the terminal. Four characters and the closing
      // zero fit in the eight bytes.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown + "'";
}

// Reports the first misfit in the order given: --trace with the terminal yields "--trace does not
// apply to the terminal front end (it is for the window; see --help)". Defaults are not checked,
// as `given` holds just what the command line named.
bool optionsFit(const Options& options, FrontEnd frontEnd, std::string& error) {
  for (std::string_view name : options.given) {
    const auto& table = optionTable();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const Option& option) { return option.name == name; });
    if (row != table.end() && !(row->frontEnds & only(frontEnd))) {
      error = std::string(name) + " does not apply to the " + std::string(frontEndName(frontEnd)) +
              " front end (it is for the " + frontEndsInWords(row->frontEnds) + "; see --help)";
      return false;
    }
  }
  return true;
}

void resolveFileOptions(Options& options, const std::string& folder) {
  if (folder.empty()) return;
  for (const Option& option : optionTable()) {
    const auto text = std::get_if<std::string Options::*>(&option.into);
    // Key lists such as --up are strings too; the word "FILE" in the table tells file names from
    // them.
    if (!text || option.value != "FILE") continue;
    std::string& name = options.*(*text);
    // An empty name means the option was not given, "-" stands for standard input, and a name from
    // the root needs no folder.
    if (name.empty() || name == "-" || name.front() == '/') continue;
    // The slash is added when the folder does not end in one: "/a/b" and "run.txt" give
    // "/a/b/run.txt", while "/" gives "/run.txt".
    name = (folder.back() == '/' ? folder : folder + "/") + name;
  }
}

std::string helpText() {
  // The widest option decides where the help texts start. With the present table that is "--speed
  // PERCENT" or "--square-pixels" after six columns, 21 in all, so the texts begin after 23
  // columns.
  std::size_t width = 0;
  for (const Option& option : optionTable()) width = std::max(width, optionColumn(option).size());
  const std::size_t indent = width + 2;

  std::string out = "usage: " + std::string(kProgramName) + " [OPTION]...\n";
  appendFolded(out,
               "вурек: " + std::string(kProgramSummary) + ". " +
                   "With no options the game opens in a window, or plays in the terminal when "
                   "there is no display and standard input and output are terminals.",
               0, 0);
  for (const OptionGroup& group : optionGroups()) {
    out += '\n';
    if (!group.heading.empty()) out += group.heading + ":\n";
    for (const Option* option : group.options) {
      std::string column = optionColumn(*option);
      // Pads with spaces and cannot cut anything off, as `indent` is two more than the widest
      // column.
      column.resize(indent, ' ');
      out += column;
      appendFolded(out, option->help, indent, indent);
    }
  }
  out += "\nKeys:\n";
  for (const Key& key : keyTable()) {
    std::string column = "  " + std::string(key.keys);
    // The names of keys did not count for the width and may be too long. From 22 characters on,
    // the text starts on the next line, at the same indent; shorter ones are padded and keep at
    // least two spaces before the text. "closing the window" with its two leading spaces has 20
    // and stays on one line.
    if (column.size() + 1 >= indent) {
      column += "\n";
      column.append(indent, ' ');
    } else {
      column.resize(indent, ' ');
    }
    out += column;
    appendFolded(out, keyMeaning(key), indent, indent);
  }
  out += "\n";
  appendFolded(out,
               "The game also plays in a web browser, as one static page: see \"Playing in a web "
               "browser\" in the README.",
               0, 0);
  out += "\n";
  appendFolded(out,
               "In the terminal: TERM names the terminal, whose terminfo entry gives the "
               "alternate screen, the cursor and the colours (24-bit, 256, 16, 8 or none; "
               "TERM unset or dumb is refused); the cells are in the locale's character set "
               "(UTF-8, also in the C locale, or another set such as KOI8-R). Ctrl+C stands for "
               "Ctrl+Break; Ctrl+Z suspends the game as in any terminal program (after fg it "
               "is paused until a key; where it cannot be stopped, Ctrl+Z pauses it), so it is "
               "no key of the game there; the keypad steers with Num Lock off.",
               0, 0);
  out += "\n";
  // Collected from the table, so a new setting is listed in the paragraph below without an edit
  // there.
  std::string settings;
  for (const Option& option : optionTable()) {
    if (!option.setting) continue;
    if (!settings.empty()) settings += ", ";
    settings += option.name.substr(2);
  }
  appendFolded(out,
               "Settings: the window and the terminal start with the settings of " +
                   std::string(kSettingsPlace) +
                   ", one \"name = value\" a line, # starting a comment line: " + settings +
                   ", each named as its option without \"--\", a switch yes or no. The "
                   "command line wins over the file (--mute=no turns a switch off); "
                   "--write-config writes a file to start from. A bad line is reported and "
                   "left out; --script never reads the file.",
               0, 0);
  out += "\n";
  appendFolded(out,
               "Pause: besides the Pause key (F12 in the terminal), the game pauses by itself "
               "when the window loses the keyboard focus or is hidden or minimised, when the "
               "browser's tab is hidden or the page loses the focus, and when the terminal is "
               "smaller than 80 x 25, reports that it lost the focus or has read nothing for 2 s.",
               0, 0);
  out += "\n";
  // The numbers are typed into this text and not taken from the code that returns them, so a
  // status changed elsewhere has to be changed here by hand. The pieces are joined into one
  // string: each needs its space at the end, or two words run together.
  appendFolded(out,
               "Exit status: 0 when the game ends through F10, Ctrl+Break or closing the window; "
               "after a fatal error the error's number (53 when there is no vurek.ini, 75 when "
               "access to it is refused, 61 when the disk is full, 62 when it is damaged); in the "
               "terminal 128 and the signal's number when a signal ends it; 2 for a bad command "
               "line, a front end that cannot start, a refused --record file or a recording not "
               "written whole, and a script that cannot be read; with --script 0 when the script "
               "is done and 3 for a fault of the script (a malformed line, a run cut short, "
               "output that cannot be written, a recording the game diverged from), the "
               "program's own status showing in the state line; with --replay 2 when the game "
               "diverged from the recording; with --verify 0 when every game was verified, 1 "
               "when the game diverged, 2 when the file cannot be read or is no recording.",
               0, 0);
  return out;
}

}  // namespace vurek
