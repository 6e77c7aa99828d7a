#include "console/boundfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/failure.h"
#include "console/filerules.h"
#include "console/files.h"
#include "console/host.h"

namespace vurek {

namespace {

struct Binding {
  std::string name;  // what the game opens
  int descriptor = -1;
  std::string shown;  // what messages call it
};
std::vector<Binding> bindings;

struct BoundFile {
  bool open = false;
  int descriptor = -1;
  std::string bytes;       // a reading: the file as it stood under the lock, read at once
  bool copied = false;     // `bytes` holds the file (a reading opened by openForReading)
  std::size_t at = 0;      // where the next read reads
  bool replacing = false;  // a replacement: the bytes wait in `written` for the close
  bool exclusive = false;  // a replacement holds the exclusive lock
  std::string shown;       // what messages call the file
  std::string written;
};
std::vector<BoundFile> files;  // by handle less kFirstBoundHandle

[[noreturn]] void fail(int errnoValue, int location) {
  stopWithError(errorCodeForErrno(errnoValue), location);
}

// Stops the program for a failure of `step`: a lock not had within a second says so.
[[noreturn]] void failOn(FileStep step, const std::string& shown, int error, int location) {
  if (error == EACCES) {
    fail(noteFileFailure(step, shown, error,
                         "another program has held a lock on it for more than a second"),
         location);
  }
  fail(noteFileFailure(step, shown, error), location);
}

const Binding* bindingOf(const std::string& name) {
  for (const Binding& binding : bindings) {
    if (binding.name == name) return &binding;
  }
  return nullptr;
}

int handleFor(const BoundFile& file) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].open) {
      files[i] = file;
      return bound::kFirstBoundHandle + static_cast<int>(i);
    }
  }
  files.push_back(file);
  return bound::kFirstBoundHandle + static_cast<int>(files.size() - 1);
}

BoundFile& fileOf(int handle, int location) {
  const int index = handle - bound::kFirstBoundHandle;
  if (index < 0 || static_cast<std::size_t>(index) >= files.size() || !files[index].open) {
    fail(EBADF, location);
  }
  return files[index];
}

// Locks: the same as for files opened by name, the open file's own (F_OFD_SETLK, which other
// programs' POSIX locks meet) and flock()'s, both of a kind on the whole file or neither, waited
// for at most a second, after which access is refused.
#if defined(F_OFD_SETLK) && !defined(__EMSCRIPTEN__)
int lockAs(int descriptor, short kind) {
  struct flock lock {};
  lock.l_type = kind;
  lock.l_whence = SEEK_SET;
  if (kind == F_UNLCK) {
    (void)::fcntl(descriptor, F_OFD_SETLK, &lock);
    (void)::flock(descriptor, LOCK_UN);
    return 0;
  }
  if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return EAGAIN;
    if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) return errno;
  }
  if (::flock(descriptor, (kind == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  const int error = errno;
  if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP) return 0;  // nothing to wait for
  lock.l_type = F_UNLCK;  // neither: nobody waiting for the OFD lock is held up meanwhile
  (void)::fcntl(descriptor, F_OFD_SETLK, &lock);
  return error == EWOULDBLOCK || error == EINTR ? EAGAIN : error;
}
#else
int lockAs(int, short) {
  return 0;
}
#endif

long long monotonicNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int waitForLock(int descriptor, short kind) {
  long long deadline = 0;
  for (long pause = 200'000;; pause = pause < 8'000'000 ? pause * 2 : pause) {
    const int error = lockAs(descriptor, kind);
    if (error != EAGAIN) return error;
    const long long now = monotonicNanos();
    if (deadline == 0) deadline = now + 1'000'000'000;
    if (now >= deadline) return EACCES;
    const timespec sleep{0, pause};
    ::nanosleep(&sleep, nullptr);
  }
}

void unlock(int descriptor) {
  (void)lockAs(descriptor, F_UNLCK);
}

constexpr char kEndOfText = 0x1A;
// A table longer than this is far from its one record line; the reader sees its first bytes.
constexpr std::size_t kLongestBoundFile = std::size_t{1} << 20;

// Takes the disk space for `size` bytes from the file's start, so that a full disk refuses the
// rewrite before a byte of the old record is overwritten.
int reserve(int descriptor, std::size_t size) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || static_cast<off_t>(size) <= status.st_size) return 0;
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(__EMSCRIPTEN__)
  if (::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
#else
  return 0;
#endif
}

// The new bytes and the end-of-text byte after them over the old ones in one write, flushed to
// the disk, then the file cut to the bytes: it reads as the old bytes before that write and as
// the new ones from it on, whenever the program is stopped.
int rewrite(int descriptor, const std::string& bytes) {
  const std::string marked = bytes + kEndOfText;
  // A file size limit below the new bytes would cut the one write short: refused before it.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      marked.size() > limit.rlim_cur) {
    return EFBIG;
  }
  const FileSizeSignalIgnored sizeLimitFails;
  std::size_t at = 0;
  while (at < marked.size()) {
    const ssize_t written =
        ::pwrite(descriptor, marked.data() + at, marked.size() - at, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    at += static_cast<std::size_t>(written);
  }
  if (::fsync(descriptor) != 0 && errno != EINVAL) return errno;
  if (::ftruncate(descriptor, static_cast<off_t>(bytes.size())) != 0) return errno;
  return 0;
}

}  // namespace

void bindFileToDescriptor(const std::string& name, int descriptor, const std::string& shownPath) {
  for (Binding& binding : bindings) {
    if (binding.name == name) {
      binding = {name, descriptor, shownPath};
      return;
    }
  }
  bindings.push_back({name, descriptor, shownPath});
}

namespace bound {

bool isBound(const std::string& name) {
  return bindingOf(name) != nullptr;
}

bool owns(int handle) {
  return handle >= kFirstBoundHandle;
}

int openForReading(const std::string& name, int location) {
  host().refreshFiles(false);
  const Binding& binding = *bindingOf(name);
  if (const int error = waitForLock(binding.descriptor, F_RDLCK); error != 0) {
    failOn(FileStep::kOpening, binding.shown, error, location);
  }
  // Read whole at once and let go, as a file opened by name is: a paused game keeps nobody from
  // saving.
  BoundFile file;
  file.open = true;
  file.descriptor = binding.descriptor;
  file.shown = binding.shown;
  file.copied = true;
  char block[4096];
  for (off_t at = 0; file.bytes.size() <= kLongestBoundFile;) {
    const ssize_t got = ::pread(binding.descriptor, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      unlock(binding.descriptor);
      fail(noteFileFailure(FileStep::kReading, binding.shown, error), location);
    }
    if (got == 0) break;
    file.bytes.append(block, static_cast<std::size_t>(got));
    at += got;
  }
  unlock(binding.descriptor);
  if (file.bytes.size() > kLongestBoundFile) file.bytes.resize(kLongestBoundFile);
  return noteOpenedFile(handleFor(file), binding.shown, FileStep::kOpening);
}

std::size_t read(int handle, unsigned char* buffer, std::size_t size, int location) {
  BoundFile& file = fileOf(handle, location);
  if (file.copied) {
    const std::size_t count = std::min(size, file.bytes.size() - file.at);
    if (count > 0) std::memcpy(buffer, file.bytes.data() + file.at, count);
    file.at += count;
    return count;
  }
  for (;;) {  // the replaced file, read again under the save's lock
    const ssize_t got = ::pread(file.descriptor, buffer, size, static_cast<off_t>(file.at));
    if (got >= 0) {
      file.at += static_cast<std::size_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) fail(noteHandleFailure(FileStep::kReading, handle, errno), location);
  }
}

int createReplacement(const std::string& name, int location) {
  (void)location;
  announceReplacement();
  const Binding& binding = *bindingOf(name);
  BoundFile file;
  file.open = true;
  file.descriptor = binding.descriptor;
  file.shown = binding.shown;
  file.replacing = true;
  return noteOpenedFile(handleFor(file), binding.shown, FileStep::kCreating);
}

int openReplaced(int replacement, int location) {
  BoundFile& file = fileOf(replacement, location);
  if (!file.replacing) fail(EBADF, location);
  if (!file.exclusive) {
    if (const int error = waitForLock(file.descriptor, F_WRLCK); error != 0) {
      failOn(FileStep::kSaving, file.shown, error, location);
    }
    file.exclusive = true;
  }
  BoundFile reading;
  reading.open = true;
  reading.descriptor = file.descriptor;
  reading.shown = file.shown;
  return handleFor(reading);
}

void discard(int replacement, int location) {
  BoundFile& file = fileOf(replacement, location);
  if (!file.replacing) fail(EBADF, location);
  if (file.exclusive) unlock(file.descriptor);
  file = BoundFile{};
  replacementDone();
}

void write(int handle, const void* data, std::size_t size, int location) {
  BoundFile& file = fileOf(handle, location);
  if (!file.replacing) fail(noteHandleFailure(FileStep::kWriting, handle, EBADF), location);
  if (const int error = reserve(file.descriptor, file.written.size() + size + 1); error != 0) {
    fail(noteHandleFailure(FileStep::kWriting, handle, error), location);
  }
  file.written.append(static_cast<const char*>(data), size);
}

void close(int handle, int location) {
  BoundFile& file = fileOf(handle, location);
  if (!file.replacing) {  // a reading: its lock went when it was read, or is the save's
    file = BoundFile{};
    return;
  }
  const std::string shown = file.shown;
  int error = 0;
  if (!file.exclusive) {
    error = waitForLock(file.descriptor, F_WRLCK);
    file.exclusive = error == 0;
  }
  const bool locked = file.exclusive;
  if (locked) error = rewrite(file.descriptor, file.written);
  if (locked) unlock(file.descriptor);
  file = BoundFile{};
  replacementDone();
  if (error != 0 && !locked) failOn(FileStep::kSaving, shown, error, location);
  if (error != 0) fail(noteHandleFailure(FileStep::kClosing, handle, error), location);
}

void closeAll() {
  for (BoundFile& file : files) {
    if (file.open && file.exclusive) unlock(file.descriptor);
    file = BoundFile{};
  }
  replacementDone();
}

int openCount() {
  int count = 0;
  for (const BoundFile& file : files) count += file.open;
  return count;
}

}  // namespace bound

}  // namespace vurek
