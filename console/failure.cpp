/*
 * Builds a plain sentence saying what file step failed, on which path and why, and keeps it for
 * the program's ending to print. A failure reported by name has its path worked out on the spot,
 * while one reported by handle relies on noteOpenedFile having stored the path earlier. Both join
 * the step, a note on a symbolic link and a reason, which for refused access comes from examining
 * the file and its folder afterwards. The reporting calls hand the errno value back, so a caller
 * can pass it straight on to the error stop.
 */
#include "console/failure.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace vurek {

namespace {

// Holds one failure at a time: a later one replaces it, and runProgram clears it before each run.
std::string note;
bool explaining = false;
struct OpenedFile {
  std::string path;
  // Tells a close that finishes a save from one that ends a reading, see noteHandleFailure.
  bool replacing = false;
};
std::vector<OpenedFile> openedFiles;  // by handle

// Works on the text alone: "vurek.ini" gives ".", "/vurek.ini" gives "/" and "/games/vurek.ini"
// gives "/games".
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mask drops the file type bits, so 0100644 prints as "0644"; four digits and the terminator
// fit the buffer.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A user without a passwd entry is shown by number.
std::string userName(uid_t user) {
  if (const passwd* entry = ::getpwuid(user)) return entry->pw_name;
  return std::to_string(user);
}

std::string thePlayer() {
  return "the player (user " + userName(::geteuid()) + ")";
}

// The folder a file system is mounted at that holds `path`, and its type ("ext4"), found by
// walking up until the device changes.
std::string fileSystemOf(const std::string& path) {
  char resolved[PATH_MAX];
  // The folder is resolved rather than the file, which may not exist. Without links in the path,
  // cutting off its last part gives the real parent.
  std::string at = ::realpath(directoryOf(path).c_str(), resolved) ? resolved : directoryOf(path);
  struct stat here {};
  if (::stat(at.c_str(), &here) != 0) return "the file system of " + directoryOf(path);
  while (at != "/") {
    const std::string up = directoryOf(at);
    struct stat above {};
    // A different device above means that `at` is the mount point itself, so the walk stops before
    // moving up.
    if (::stat(up.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
    at = up;
  }
  // Read with stdio: the page links this file and carries no iostreams.
  std::string type;
  if (std::FILE* mounts = std::fopen("/proc/self/mounts", "r")) {
    char* line = nullptr;
    // getline() allocates and enlarges the buffer itself, so one free() after the loop releases
    // it.
    std::size_t room = 0;
    while (::getline(&line, &room, mounts) >= 0) {
      // DEVICE POINT KIND OPTIONS ...; spaces in a path are written as \040.
      const char* fields[3] = {};
      std::size_t lengths[3] = {};
      const char* c = line;
      int field = 0;
      for (; field < 3; ++field) {
        while (*c == ' ' || *c == '\t') ++c;
        if (*c == '\0' || *c == '\n') break;
        fields[field] = c;
        while (*c != '\0' && *c != ' ' && *c != '\t' && *c != '\n') ++c;
        lengths[field] = static_cast<std::size_t>(c - fields[field]);
      }
      // A line with fewer than three fields leaves `field` below 3 and is passed over.
      if (field == 3 && std::string_view(fields[1], lengths[1]) == at) {
        type.assign(fields[2], lengths[2]);  // the last mount there is the one seen
      }
    }
    std::free(line);
    std::fclose(mounts);
  }
  std::string words = "the file system mounted at " + at;
  // The type is left out when the mount table could not be opened or has no entry for this folder.
  if (!type.empty()) words += " (" + type + ")";
  return words;
}

// What the file at `path` is, when it is not a regular file: "a folder", "a FIFO (named pipe)".
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "";
}

bool writes(FileStep step) {
  return step == FileStep::kCreating || step == FileStep::kWriting || step == FileStep::kSaving;
}

// Why access to `path` is refused, found by looking at it and its folder as they stand.
std::string whyRefused(FileStep step, const std::string& path, int errnoValue) {
  // stat() follows symbolic links, so the target is judged. If it fails, only the folder checks
  // below can give a reason.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    const std::string kind = kindOf(status.st_mode);
    if (!kind.empty()) {
      return "it is " + kind + ", not a file; the game reads and writes only a regular file there";
    }
    if (writes(step)) {
      // Tested before access() so that a file with no write bit for anyone, such as mode 0444, is
      // called read-only rather than blamed on the player's rights.
      if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return "the file is read-only (mode " + octal(status.st_mode) + ")";
      }
      if (::access(path.c_str(), W_OK) != 0) {
        return thePlayer() + " may not write it (owner " + userName(status.st_uid) + ", mode " +
               octal(status.st_mode) + ")";
      }
    } else if (::access(path.c_str(), R_OK) != 0) {
      return thePlayer() + " may not read it (owner " + userName(status.st_uid) + ", mode " +
             octal(status.st_mode) + ")";
    }
  }
  const std::string folder = directoryOf(path);
  if (::access(folder.c_str(), X_OK) != 0) {
    return thePlayer() + " may not enter the folder " + folder;
  }
  // Creating a file needs write permission on its folder, so a save can be refused even where the
  // file itself is writable.
  if (writes(step) && ::access(folder.c_str(), W_OK) != 0) {
    return "the folder " + folder + " does not let " + thePlayer() + " create files in it";
  }
  // Reached when no check explains the refusal, for instance EBUSY on a file the player may read.
  return std::string("the system refused access (") + std::strerror(errnoValue) + ")";
}

std::string doing(FileStep step, const std::string& path) {
  switch (step) {
    case FileStep::kOpening:
    case FileStep::kReading:
      return "cannot read the record file " + path;
    case FileStep::kClosing:
      return "cannot close the record file " + path + " after reading it";
    case FileStep::kCreating:
    case FileStep::kWriting:
      return "cannot write the new record to " + path;
    case FileStep::kSaving:
      return "cannot save the new record in " + path;
  }
  return path;
}

// Gives an empty string for anything but a link, so callers can insert it unconditionally.
std::string linkNote(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return "";
  std::vector<char> target(PATH_MAX);
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
  if (length < 0) return " (a symbolic link)";
  // readlink() writes no terminator, so the text is built from the returned length.
  return " (a symbolic link to " + std::string(target.data(), static_cast<std::size_t>(length)) +
         ")";
}

std::string why(FileStep step, const std::string& path, int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      if (step == FileStep::kOpening) {
        return "it does not exist; the game reads the record from the file vurek.ini in the "
               "folder it plays in, which must be there before the first game ends";
      }
      // Steps other than opening may create the file, so here a missing folder is named instead of
      // a missing file.
      return "the folder " + directoryOf(path) + " does not exist";
    case ENOTDIR:
      return "a part of its path is not a folder";
    case ENAMETOOLONG:
      return "its name is too long";
    case ELOOP:
      return "its symbolic links go round in a loop, or there are too many on the way";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return whyRefused(step, path, errnoValue);
    case ENOMEM:
      return "there is not enough memory";
    case EROFS:
      return fileSystemOf(path) + " is read-only";
    case ENOSPC:
      return fileSystemOf(path) + " is full";
    case EDQUOT:
      return thePlayer() + " has used up the disk quota on " + fileSystemOf(path);
    case EFBIG:
      return "the file would be larger than the system allows";
    case EIO:
      return "the disk failed to read or write (" + fileSystemOf(path) + ")";
    case ENXIO:
    case ENODEV:
      return "the device it lies on is not there";
    case ENOMEDIUM:
      return "there is no medium in the drive";
    default:
      return std::strerror(errnoValue);
  }
}

// An unknown or negative handle gets placeholder words instead of an index out of range.
OpenedFile openedFileOf(int handle) {
  if (handle >= 0 && static_cast<std::size_t>(handle) < openedFiles.size()) {
    return openedFiles[handle];
  }
  return {"(a file that is not open)", false};
}

}  // namespace

std::string fullPathOf(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  char folder[PATH_MAX];
  if (!::getcwd(folder, sizeof folder)) return name;
  const std::string base = folder;
  // In the root folder the base is dropped, giving "/vurek.ini" and not "//vurek.ini".
  return (base == "/" ? "" : base) + "/" + name;
}

std::string describeFileFailure(FileStep step, const std::string& fullPath, int errnoValue) {
  return doing(step, fullPath) + linkNote(fullPath) + ": " + why(step, fullPath, errnoValue);
}

// The errno value comes in as a copy, so the system calls made while composing the note cannot
// alter what is returned.
int noteFileFailure(FileStep step, const std::string& name, int errnoValue) {
  note = describeFileFailure(step, fullPathOf(name), errnoValue);
  return errnoValue;
}

// For causes that looking at the file cannot reveal, such as a lock held by another program: the
// caller's reason replaces the one derived from errno.
int noteFileFailure(FileStep step, const std::string& name, int errnoValue,
                    const std::string& reason) {
  const std::string path = fullPathOf(name);
  note = doing(step, path) + linkNote(path) + ": " + reason;
  return errnoValue;
}

int noteOpenedFile(int handle, const std::string& name, FileStep openedBy) {
  if (handle < 0) return handle;
  // Handles index the list directly: handle 1000 on an empty list makes 1001 entries, the unused
  // ones with empty paths.
  if (openedFiles.size() <= static_cast<std::size_t>(handle)) openedFiles.resize(handle + 1);
  // The entry outlives the close, until the handle number is used again. The bound files' close()
  // depends on this, as it reports a failure after releasing its own record.
  openedFiles[handle] = {fullPathOf(name), openedBy == FileStep::kCreating};
  return handle;
}

int noteHandleFailure(FileStep step, int handle, int errnoValue) {
  const OpenedFile file = openedFileOf(handle);
  // Must come before the description: as kSaving the failure is worded as a lost save, and
  // whyRefused checks write permission instead of read permission.
  if (step == FileStep::kClosing && file.replacing) step = FileStep::kSaving;
  note = describeFileFailure(step, file.path, errnoValue);
  return errnoValue;
}

void noteDamagedLine(int handle, int line, const std::string& what) {
  const std::string path = openedFileOf(handle).path;
  note = "the record file " + path + " is damaged: its line " + std::to_string(line) + " " + what +
         " (a record line reads \"NAME\",SCORE)";
}

const std::string& failureNote() {
  return note;
}

void clearFailureNote() {
  note.clear();
}

// Off by default; clearFailureNote leaves this setting alone, so it carries over from one run to
// the next.
void explainFailures(bool on) {
  explaining = on;
}

void printFailureNote() {
  if (explaining && !note.empty()) std::fprintf(stderr, "vurek: %s\n", note.c_str());
}

}  // namespace vurek
