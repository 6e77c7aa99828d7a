#pragma once
// The machine's shared record table, where the game is installed with one: a record file that
// every player of the machine plays on, writable by the games group only, the program setgid
// games. The program opens it at its very start with the group's rights, checks that it is the
// table, and drops the group at once and for good: from then on it reaches the table through the
// descriptor alone (bindFileToDescriptor, console/files.h), and nothing else as the group.
#include <string>

namespace vurek {

struct SharedTable {
  int descriptor = -1;  // open for reading and writing, or -1
  std::string path;
  std::string problem;  // why there is none, in words ("" when it is open, or none was sought)
};

// Opens the table at `path` (O_RDWR, O_NOFOLLOW, O_NONBLOCK, O_NOCTTY, O_CLOEXEC) when the
// program runs with a group it was not started with (setgid), checks that it is a regular file
// with one link owned by root and that group, then sets the real, effective and saved group to
// the real one and checks them. A program that cannot drop the group says so and ends (status 1).
// Call it first of all, before anything the user controls is read: the environment, the options,
// the locale, the display.
SharedTable takeSharedTable(const char* path);

// Plays on the table from now on: the record file is the one open as `table.descriptor`.
void playOnSharedTable(const SharedTable& table);
// Whether the game plays on the table.
bool playsOnSharedTable();

}  // namespace vurek
