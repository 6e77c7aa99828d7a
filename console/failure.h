#pragma once
// What failed, in plain words. The error report ("Error 53  at pgm-ctr: 2010") says which error
// stopped the program and where in it; the file layer notes, just before its error stop, which
// file it was working on, what it was doing and why the system refused, and a front end that
// explains its errors (the window, the terminal, the page) prints that note on standard error as
// one line after the report. The script driver does not: its output stays the report alone.
#include <string>

namespace vurek {

// What the file layer was doing when it failed.
enum class FileStep {
  kOpening,   // opening a file to read it
  kReading,   // reading it
  kClosing,   // closing it after reading
  kCreating,  // opening a file to replace it with new contents
  kWriting,   // writing the new contents
  kSaving,    // closing it, which makes the new contents the file's
};

// Notes a failure of `step` on the file `name` (relative to the current directory, or absolute)
// with the errno value it failed with, and looks at the file as it stands to say why; returns
// `errnoValue`, for `fail(noteFileFailure(...), location)`.
int noteFileFailure(FileStep step, const std::string& name, int errnoValue);
// The same with the reason given in words ("it is a symbolic link that leaves the folder").
int noteFileFailure(FileStep step, const std::string& name, int errnoValue, const std::string& why);
// Remembers the name a handle was opened under and whether it was opened to read (kOpening) or
// to replace the file (kCreating); returns `handle`.
int noteOpenedFile(int handle, const std::string& name, FileStep openedBy);
// Notes a failure of `step` on the file open under `handle`; closing a file opened to replace
// it is saving it.
int noteHandleFailure(FileStep step, int handle, int errnoValue);
// Notes that the contents of the file open under `handle` are damaged at its line `line`
// (counted from 1): `what` says how, as in "ends before its name and score were read".
void noteDamagedLine(int handle, int line, const std::string& what);

// The note of the last failure, "" when there was none; forgetting it.
const std::string& failureNote();
void clearFailureNote();

// Whether the ending prints the note (off unless a front end turns it on).
void explainFailures(bool on);
// The ending's step after the error report: the note on standard error, when it is to be
// explained and there is one.
void printFailureNote();

// The plain words for one failure, as the note holds them (for the tests and the note itself).
std::string describeFileFailure(FileStep step, const std::string& fullPath, int errnoValue);
// `name` as a full path: the current directory before a relative name.
std::string fullPathOf(const std::string& name);

}  // namespace vurek
