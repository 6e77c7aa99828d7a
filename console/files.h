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
void writeFile(int handle, const void* data, std::size_t size, int location);
void closeFile(int handle, int location);
// The ending sequence's step: closes every file still open.
void closeAllFiles();
int openFileCount();

}  // namespace vurek
