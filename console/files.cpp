#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/errors.h"

namespace vurek {

namespace {

struct OpenFile {
  int descriptor = -1;  // -1 once closed
  // For a replacement: the file it replaces when closed, and the temporary file it is until then.
  std::string replaces;
  std::string temporary;
};

std::vector<OpenFile> openFiles;  // by handle

[[noreturn]] void fail(int errnoValue, int location) {
  stopWithError(errorCodeForErrno(errnoValue), location);
}

int handleFor(int descriptor, std::string replaces = {}, std::string temporary = {}) {
  OpenFile file{descriptor, std::move(replaces), std::move(temporary)};
  for (std::size_t handle = 0; handle < openFiles.size(); ++handle) {
    if (openFiles[handle].descriptor < 0) {
      openFiles[handle] = std::move(file);
      return static_cast<int>(handle);
    }
  }
  openFiles.push_back(std::move(file));
  return static_cast<int>(openFiles.size() - 1);
}

OpenFile& fileOf(int handle, int location) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= openFiles.size() ||
      openFiles[handle].descriptor < 0) {
    fail(EBADF, location);
  }
  return openFiles[handle];
}

// The directory a file name lies in.
std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Makes a rename in the directory durable; file systems that cannot do that are left alone.
void flushDirectory(const std::string& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

// Closes the file; a replacement is flushed to the disk and renamed over the file it replaces.
// Returns 0 or the errno of the failure, after which a replacement's temporary file is gone.
int finish(OpenFile& file) {
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  int error = 0;
  if (!file.temporary.empty() && ::fsync(descriptor) != 0) error = errno;
  if (::close(descriptor) != 0 && errno != EINTR && error == 0) error = errno;
  if (file.temporary.empty()) return error;
  if (error == 0 && ::rename(file.temporary.c_str(), file.replaces.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(file.temporary.c_str());
  } else {
    flushDirectory(directoryOf(file.replaces));
  }
  file.temporary.clear();
  file.replaces.clear();
  return error;
}

}  // namespace

int openFileForReading(const char* name, int location) {
  const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fail(errno, location);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    fail(error, location);
  }
  return handleFor(descriptor);
}

std::size_t readFile(int handle, unsigned char* buffer, std::size_t size, int location) {
  const int descriptor = fileOf(handle, location).descriptor;
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail(errno, location);
  }
}

int createFile(const char* name, int location) {
  const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) fail(errno, location);
  return handleFor(descriptor);
}

int createReplacementFile(const char* name, int location) {
  // The file to be replaced must be one that could be emptied and written: not a directory, not
  // read-only (whatever privileges the player has), and open to writing.
  mode_t mode = 0666;
  struct stat status {};
  const bool exists = ::stat(name, &status) == 0;
  if (!exists && errno != ENOENT) fail(errno, location);
  if (exists) {
    if (S_ISDIR(status.st_mode)) fail(EISDIR, location);
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) fail(EACCES, location);
    const int probe = ::open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // does not empty it
    if (probe < 0) fail(errno, location);
    ::close(probe);
    mode = status.st_mode & 07777;
  }
  const std::string replaces = name;
  const std::string temporary = replaces + "." + std::to_string(::getpid()) + ".new";
  int descriptor = -1;
  for (int attempt = 0; attempt < 2 && descriptor < 0; ++attempt) {
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0 && errno == EEXIST && attempt == 0) {
      ::unlink(temporary.c_str());  // left behind by an earlier run that was cut off
      continue;
    }
    if (descriptor < 0) fail(errno, location);
  }
  if (exists) (void)::fchmod(descriptor, mode);  // the new file keeps the old one's permissions
  return handleFor(descriptor, replaces, temporary);
}

void writeFile(int handle, const void* data, std::size_t size, int location) {
  const int descriptor = fileOf(handle, location).descriptor;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(errno, location);  // a full disk maps to the disk-full code too
    if (written == 0) stopWithError(kErrorDiskFull, location);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void closeFile(int handle, int location) {
  const int error = finish(fileOf(handle, location));
  if (error != 0) fail(error, location);
}

void closeAllFiles() {
  for (OpenFile& file : openFiles) {
    if (file.descriptor < 0) continue;
    ::close(file.descriptor);
    file.descriptor = -1;
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());  // never replaces anything
    file.temporary.clear();
    file.replaces.clear();
  }
}

int openFileCount() {
  int count = 0;
  for (const OpenFile& file : openFiles) count += file.descriptor >= 0;
  return count;
}

}  // namespace vurek
