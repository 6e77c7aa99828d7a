#pragma once
// Where the game finds its record file, vurek.ini: in the folder the game starts in when it has
// one; else, for the window and the terminal, in the player's data folder ($XDG_DATA_HOME/vurek,
// by default ~/.local/share/vurek), made with the starting record the first time. The game itself
// always opens vurek.ini by that name, which the file services then find in the folder chosen.
#include <string>
#include <vector>

namespace vurek {

// The starting record: the bytes of the checkout's vurek.ini, compiled in.
std::string startingRecord();

// The player's data folder for the game, "" when there is none (no HOME, no XDG_DATA_HOME).
std::string playerDataFolder();

// For the window and the terminal, just before they take the display or the terminal: when the
// current folder has no vurek.ini (nothing of that name at all), the game plays on the one in
// the player's data folder, which is made,
// with the starting record in it, when it is missing. Says so in a line on standard error, and
// keeps the words for the notes over the title (startNotice). When the data folder
// cannot be made, the game stays where it is (its first game then ends with error 53) and the
// line says why. The script driver never calls it: scripts play on the current folder's file.
void playInDataFolderWhenMissing();

// What the start said, for the notes over the title: rows separated by line ends, "" for none.
const std::string& startNotice();
// `lines` (the settings file's notes) with the start's word on the record file after them, a line
// a row.
std::vector<std::string> withStartNotice(std::vector<std::string> lines);

}  // namespace vurek
