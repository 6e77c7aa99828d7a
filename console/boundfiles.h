#pragma once
// The file services' second mode, for files bound to a descriptor (bindFileToDescriptor in
// console/files.h): every read and every save goes through the descriptor held open since the
// start, and no name is ever opened, created, renamed or removed. The file services hand the
// calls on a bound name or handle to these; the handles are apart from those of files opened by
// name (kFirstBoundHandle on).
#include <cstddef>
#include <string>

namespace vurek::bound {

inline constexpr int kFirstBoundHandle = 1000;

// Whether the file opened as `name` is bound to a descriptor.
bool isBound(const std::string& name);
// Whether `handle` is one of the bound files' handles.
bool owns(int handle);

// As openFileForReading: a shared lock on the file (waited for at most a second), then the
// reads from its first byte on, each at its place (pread), until it is closed.
int openForReading(const std::string& name, int location);
std::size_t read(int handle, unsigned char* buffer, std::size_t size, int location);
// As createReplacementFile: the bytes written are kept until the close, which takes the
// exclusive lock (unless openReplaced took it), writes them with an end-of-text byte after them
// over the file's own in one write, flushes the file to the disk, cuts it to their length and
// gives the lock up. Disk space the bytes need beyond the file's end is taken as they come.
int createReplacement(const std::string& name, int location);
// As openReplacedFile: takes the exclusive lock, and gives a handle that reads the file as it
// stands now, from its first byte; closing that handle keeps the lock.
int openReplaced(int replacement, int location);
void discard(int replacement, int location);
void write(int handle, const void* data, std::size_t size, int location);
void close(int handle, int location);
// The ending's step: every lock is given up, replacements are dropped; the descriptors stay.
void closeAll();
int openCount();

}  // namespace vurek::bound
