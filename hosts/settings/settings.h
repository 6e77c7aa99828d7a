#pragma once
// The settings file of the window and the terminal: one "name = value" a line, "#" starting a
// comment line, blank lines; the names are those of the options that are settings (the rows of
// the options table marked so), without "--". The command line wins over the file. A bad line
// is reported ("FILE line N: what") and left out; the rest is read. The file is read as the
// program starts and never written behind the player's back (--write-config writes one, never
// over a file that is there).
#include <string>
#include <string_view>
#include <vector>

#include "hosts/keys/steering.h"
#include "hosts/options/options.h"

namespace vurek {

// Larger than this is no settings file.
constexpr std::size_t kMostSettingsBytes = 1 << 20;
// At most this many bad lines are reported one by one; a line says how many more there were.
constexpr std::size_t kMostSettingsProblems = 10;

// The usual place of the file: $XDG_CONFIG_HOME/vurek/vurek.conf (when XDG_CONFIG_HOME is an
// absolute path), else $HOME/.config/vurek/vurek.conf; empty when neither is known.
std::string usualSettingsPath();

// Reads the text of a settings file called `fileName` into `options`, setting by setting where
// the command line (options.given) did not give it; the later of two lines of one setting wins.
// Each bad line adds a line to `problems`.
void readSettingsText(std::string_view text, const std::string& fileName, Options& options,
                      std::vector<std::string>& problems);

// Reads the file at `path` as readSettingsText does. A missing file is no problem unless
// `named` (given with --config); one that cannot be read, is no regular file, is larger than
// kMostSettingsBytes or holds a NUL byte (no text) adds a problem and gives nothing.
void readSettingsFile(const std::string& path, bool named, Options& options,
                      std::vector<std::string>& problems);

// The text --write-config writes: every setting with its help as a comment and its value now.
std::string settingsFileText(const Options& options);

// Writes settingsFileText(options) to `path`, making its folders; never over a file that is
// there. False with the reason in `error`.
bool writeSettingsFile(const std::string& path, const Options& options, std::string& error);

// The keys the key settings choose (after keySettingsFit; a bad one gives none).
ChosenKeys chosenKeysOf(const Options& options);

// Checks the key settings of `options` together (the set, the lists, no key bound twice): false
// with the reason in `error`.
bool keySettingsFit(const Options& options, std::string& error);

}  // namespace vurek
