#pragma once
// The command line. One table holds every option of every front end; the parser, the --help
// text, the README's table of options and the manual page vurek.6 are all made from it, so adding
// an option is adding a row (and the field it fills).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vurek {

// The front ends the game can run on.
enum class FrontEnd { headless, window, terminal };

// A set of front ends, one bit each.
using FrontEnds = unsigned;
constexpr FrontEnds only(FrontEnd frontEnd) {
  return 1u << static_cast<unsigned>(frontEnd);
}
constexpr FrontEnds kEveryFrontEnd =
    only(FrontEnd::headless) | only(FrontEnd::window) | only(FrontEnd::terminal);

// What the command line asked for.
struct Options {
  bool help = false;
  bool version = false;
  bool ownRecord = false;     // the player's own record file, not the machine's shared table
  std::string scriptFile;     // the headless driver's script, "-" for standard input
  std::string verifyFile;     // a recording to verify headless
  bool terminal = false;      // play in the terminal
  int scale = 2;              // starting window: scale x 640 by scale x 480 (4:3)
  bool squarePixels = false;  // show the 640 x 350 picture unstretched
  bool fullscreen = false;
  int speedPercent = 100;  // the emulated machine's pace
  bool mute = false;
  std::string recordFile;  // write the run as a script
  std::string replayFile;  // play a script at the real pace
  // Watch a game as it is played: the newest running run of the player's (empty), or this one.
  bool watch = false;
  std::string watchFile;
  int replayGame = 0;     // --game N: the earlier games of the replay at full speed first
  bool noKeep = false;    // keep nothing of this run
  bool games = false;     // list the kept games
  std::string linkFile;   // a recording whose link to print
  std::string traceFile;  // timings for the benchmarks
  // The settings file: its name when given (empty: the usual place), none read, write one.
  std::string configFile;
  bool noConfig = false;
  bool writeConfig = false;
  // The steering keys: a set ("arrows", "wasd", "hjkl", "digits") and more keys by name, several
  // to a value, separated by spaces ("w Up"); the key that pauses in play.
  std::string steer = "arrows";
  std::string upKeys, downKeys, leftKeys, rightKeys, pauseKeys;
  // What was wrong in the settings file, one line each ("FILE line N: what"), for a front end
  // to show over the title.
  std::vector<std::string> settingsProblems;

  std::optional<FrontEnd> chosen;       // the front end an option picked, if one did
  std::vector<std::string_view> given;  // the names of the options given, in order
};

// A whole-number value and the range it must lie in.
struct WholeNumberIn {
  int Options::*field;
  int lowest;
  int highest;
};

// A value that is one of a few words.
struct OneWordOf {
  std::string Options::*field;
  std::vector<std::string_view> words;
};

// One option: a row of the table.
struct Option {
  std::string_view name;        // "--scale"
  std::string_view alias = {};  // a short form such as "-h", or empty
  std::string_view value = {};  // the value's name in the help ("N"); empty: it takes none
  std::string_view help;        // what it does: lower case, no full stop
  FrontEnds frontEnds;          // the front ends that read it
  std::variant<bool Options::*, std::string Options::*, WholeNumberIn, OneWordOf> into;
  std::optional<FrontEnd> chooses = std::nullopt;  // giving it runs this front end
  // A setting: the settings file may give it too, as its name without "--". A switch that is a
  // setting takes "=yes" or "=no" on the command line as well (--mute=no).
  bool setting = false;
  // A value that may be empty (a list of keys).
  bool mayBeEmpty = false;
  // A value that may be left out: the option alone, or followed by another option, gives "".
  bool valueMayBeLeftOut = false;
};

// Every option, in the order the help lists them within their group.
const std::vector<Option>& optionTable();

// Options that go to the same front ends, with the heading the help gives them; groups come in
// the order of their first row in the table.
struct OptionGroup {
  FrontEnds frontEnds;
  std::string heading;  // empty for the options of every front end
  std::vector<const Option*> options;
};
std::vector<OptionGroup> optionGroups();

// One key, or a way to end the program: a row of the table of keys, from which the keys of
// --help, the manual page's KEYS and the README's table of keys are made. Adding a key is adding a
// row.
struct Key {
  std::string_view keys;        // "F10", "cursor keys, or keypad 8 4 6 2"
  std::string_view does;        // what it does: lower case, no full stop
  std::string_view where = {};  // the front ends it is for, in words ("the terminal"); empty: all
};

// Every key, in the order the help lists them.
const std::vector<Key>& keyTable();
// A key's meaning with the front ends it is for: "ends the program (in the terminal)".
std::string keyMeaning(const Key& key);

// The name of one front end ("window").
std::string_view frontEndName(FrontEnd frontEnd);
// The front ends of a set in words: "every front end", "window", "headless and window".
std::string frontEndsInWords(FrontEnds frontEnds);

// Reads the arguments after the program name, as "--name value", "--name=value" or a short form.
// Returns false with a message in `error` for an unknown option, a missing or bad value, or two
// options that pick different front ends.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

// Reads one value into the option's field, as the command line and the settings file give it:
// a switch takes "yes" or "no". False with the reason in `error` for a bad value.
bool readOptionValue(const Option& option, const std::string& value, Options& options,
                     std::string& error);
// The value an option's field holds, as readOptionValue reads it ("yes", "3", "wasd").
std::string optionValueText(const Option& option, const Options& options);
// A value in quotes for a message, control characters written as \xNN.
std::string shownValue(std::string_view value);
// The setting of that name (without "--"), or null.
const Option* settingNamed(std::string_view name);

// Whether every option given is read by `frontEnd`; false with a message in `error` otherwise.
bool optionsFit(const Options& options, FrontEnd frontEnd, std::string& error);

// Makes each relative file name an option was given (the options whose value is a FILE; not "-",
// standard input) relative to `folder` instead. The launcher plays in the game's data folder and
// passes the folder it was started in (VUREK_STARTED_IN), so that `vurek-play --replay run.txt`
// finds the file where the player stands.
void resolveFileOptions(Options& options, const std::string& folder);

// The text of --help and -h.
std::string helpText();

// The name of the program's options and its one-line summary, shared by the help and the manual.
inline constexpr std::string_view kProgramName = "vurek";
// Where the window and the terminal find their settings, in words.
inline constexpr std::string_view kSettingsPlace =
    "$XDG_CONFIG_HOME/vurek/vurek.conf (by default ~/.config/vurek/vurek.conf)";
inline constexpr std::string_view kProgramSummary =
    "steer a snake that eats rabbits on a board of 80 x 25 cells";

}  // namespace vurek
