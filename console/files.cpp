#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/errors.h"

namespace vurek {

namespace {

std::vector<int> openDescriptors;  // by handle; -1 once closed

[[noreturn]] void fail(int errnoValue, int location) {
  stopWithError(errorCodeForErrno(errnoValue), location);
}

int handleFor(int descriptor) {
  for (std::size_t handle = 0; handle < openDescriptors.size(); ++handle) {
    if (openDescriptors[handle] < 0) {
      openDescriptors[handle] = descriptor;
      return static_cast<int>(handle);
    }
  }
  openDescriptors.push_back(descriptor);
  return static_cast<int>(openDescriptors.size() - 1);
}

int descriptorOf(int handle, int location) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= openDescriptors.size() ||
      openDescriptors[handle] < 0) {
    fail(EBADF, location);
  }
  return openDescriptors[handle];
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
  const int descriptor = descriptorOf(handle, location);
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

void writeFile(int handle, const void* data, std::size_t size, int location) {
  const int descriptor = descriptorOf(handle, location);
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
  const int descriptor = descriptorOf(handle, location);
  openDescriptors[handle] = -1;
  if (::close(descriptor) != 0 && errno != EINTR) fail(errno, location);
}

void closeAllFiles() {
  for (int& descriptor : openDescriptors) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
  }
}

int openFileCount() {
  int count = 0;
  for (int descriptor : openDescriptors) count += descriptor >= 0;
  return count;
}

}  // namespace vurek
