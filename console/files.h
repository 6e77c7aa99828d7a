#pragma once
// The file services of the system: open, create, read in blocks, write and close, on the current
// directory. A failure stops the program with its error code at the given location. Only regular
// files are opened: a directory, a FIFO, a device or a socket of the name refuses access, and
// nothing ever waits on one.
#include <cstddef>
#include <string>

namespace vurek {

// Opens `name` for reading. A symbolic link is followed, except another player's link in a
// shared sticky folder (one everybody may write), on the way or at the end, which refuses
// access; so does a file with more than one link there. The file is read whole at once, under a
// lock against being rewritten (fcntl and flock, shared; a lock not had within a second refuses
// access), and the lock is given up at once: the reads take the bytes as they were then. A file
// longer than 1 MiB is read that far.
int openFileForReading(const char* name, int location);
// Reads up to `size` bytes; returns how many were read (0 at the end of the file). Reading on
// beyond the first 1 MiB of a longer file stops the program as a damaged file does (62).
std::size_t readFile(int handle, unsigned char* buffer, std::size_t size, int location);
// Opens `name` to be replaced as a whole by the bytes written to the handle; closing the handle
// makes them the file's contents. A symbolic link is followed as for reading: its target is what
// gets replaced, and the link stays. The file keeps its identity: its owner, group, mode and
// links. Where that allows, the bytes go to a temporary file beside it, which closing flushes to
// the disk and renames over it, so that until then the file stays exactly as it was, also when
// anything fails or the program ends first; the temporary file has no name in the folder until
// the rename where the file system allows that, and is removed on every ending that can be
// caught (the ending sequence, SIGTERM, SIGINT, SIGHUP). Where it does not (a hard-linked file,
// a folder the player cannot write, a file whose owner or group the player cannot give a new
// one, a folder that refuses the rename, as over a file mounted on its own, a file with an
// extended attribute the player cannot give the temporary file), the file is rewritten in
// place: one write of the bytes and an end-of-text byte (1Ah) over the old bytes, then the file
// is cut to the bytes' length; bytes that the file size limit or the free space would cut short
// are not written at all, and a write cut short all the same puts the old bytes back and fails
// as a full disk. The temporary file gets the file's extended attributes (its ACLs) too. Fails
// as creating `name` would: a directory, a read-only file or any other than a regular file of
// that name refuses access.
//
// Closing locks the file against every other game first (as openReplacedFile does), and
// removes the temporary files that saves killed before they were done left beside it: only
// those surely the game's own, no bigger than `longest` bytes. A lock not had within a second
// refuses access.
int createReplacementFile(const char* name, std::size_t longest, int location);
// The file that a replacement is to replace, as it stands now, opened for reading, locked
// against every other game until the replacement is closed or discarded: a handle to read and
// close, or -1 when there is no such file (the replacement has then taken its place already), it
// cannot be read, or it is longer than 1 MiB (a damaged file, with no record to beat).
int openReplacedFile(int replacement, int location);
// Drops a replacement: the file it was to replace stays as it is.
void discardReplacement(int replacement, int location);
void writeFile(int handle, const void* data, std::size_t size, int location);
void closeFile(int handle, int location);
// The ending sequence's step: closes every file still open; unfinished replacements are
// dropped and the file they were to replace stays as it was.
void closeAllFiles();
int openFileCount();

// Where a file lies that is not in the current directory: from now on the file opened as `name`
// (for reading and to be replaced alike) is the one at `path` instead. The front ends place the
// record file so when the game plays on the player's own.
void placeFile(const std::string& name, const std::string& path);
// The path the file `name` is opened by: where it was placed, else `name` itself.
std::string pathOfFile(const std::string& name);

// A file reached through a descriptor held open since the start (read and write, a regular
// file), never by a name: from now on the file opened as `name`, for reading and to be replaced
// alike, is the one open as `descriptor`, and messages call it `shownPath`. Reads go to their
// place in it (pread) under the shared lock; a save takes the exclusive lock, lets the file be
// read again (openReplacedFile) and rewrites it in place (the bytes and an end-of-text byte in
// one write, flushed to the disk, then the file cut to the bytes): no name is opened, created,
// renamed or removed. The descriptor stays open for the whole run.
void bindFileToDescriptor(const std::string& name, int descriptor, const std::string& shownPath);

// For the tests: whether a replacement may use a temporary file without a name (the default),
// or must use a named one as on file systems without that.
void allowUnnamedTemporaryFiles(bool allowed);

}  // namespace vurek
