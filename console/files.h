#pragma once
// The file services of the system: open, create, read in blocks, write and close, on the current
// directory. A failure stops the program with its error code at the given location.
#include <cstddef>

namespace vurek {

int openFileForReading(const char* name, int location);
// Reads up to `size` bytes; returns how many were read (0 at the end of the file).
std::size_t readFile(int handle, unsigned char* buffer, std::size_t size, int location);
// Creates the file for writing, or empties it.
int createFile(const char* name, int location);
// Opens a new, empty file that is to replace `name` as a whole: the bytes written go to a
// temporary file beside it, and closing the handle flushes that file to the disk and renames it
// over `name`. Until then `name` stays exactly as it was, and it stays so when anything fails
// or the program ends first (the temporary file is then removed). Fails as creating `name`
// would: a directory or a read-only file of that name refuses access.
int createReplacementFile(const char* name, int location);
void writeFile(int handle, const void* data, std::size_t size, int location);
void closeFile(int handle, int location);
// The ending sequence's step: closes every file still open; unfinished replacements are
// dropped.
void closeAllFiles();
int openFileCount();

}  // namespace vurek
