#include "console/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/failure.h"

namespace vurek {

namespace {

// How a replacement reaches the file it replaces when it is closed.
enum class Replacing {
  kNothing,   // an ordinary file
  kByRename,  // the bytes go to a temporary file that is renamed over the file
  kInPlace,   // the bytes are written over the file's own, which is then cut to their length
};

struct OpenFile {
  int descriptor = -1;  // what is read or written; -1 once closed
  Replacing replacing = Replacing::kNothing;
  // A replacement: the file it replaces (its links followed), held open when it exists, and the
  // temporary file's name ("" while the temporary file has none).
  std::string replaces;
  int replaced = -1;
  std::string temporary;
  // By rename: the bytes written, should the rename be refused and the file be rewritten in
  // place after all.
  std::string written;
};

std::vector<OpenFile> openFiles;  // by handle
bool unnamedTemporaryFiles = true;

[[noreturn]] void fail(int errnoValue, int location) {
  stopWithError(errorCodeForErrno(errnoValue), location);
}

int handleFor(OpenFile file) {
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

void closeQuietly(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// ---------------------------------------------------------------------------------------------
// A named temporary file is removed when SIGTERM, SIGINT or SIGHUP ends the program while it
// exists. A signal the program already catches goes on to its handler, and the program then ends
// through the ending sequence, which removes the file; an ignored signal stays ignored.

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kEndingSignalCount = 3;

// Written before the flag is set; the handler may run on any thread.
char temporaryName[4096];
std::atomic<bool> temporaryNamed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");
struct sigaction previousActions[kEndingSignalCount];
bool caught[kEndingSignalCount] = {};

extern "C" void removeTemporaryFileAndPassOn(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  int which = 0;
  while (which < kEndingSignalCount - 1 && kEndingSignals[which] != signal) ++which;
  const struct sigaction& previous = previousActions[which];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // The signal ends the program: the file goes first, then the signal does what it did.
    if (temporaryNamed.exchange(false)) ::unlink(temporaryName);
    ::sigaction(signal, &previous, nullptr);
    ::raise(signal);  // delivered as this handler returns
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  errno = savedErrno;
}

void catchEndingSignals() {
  struct sigaction handler {};
  handler.sa_sigaction = removeTemporaryFileAndPassOn;
  handler.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&handler.sa_mask, signal);
  for (int i = 0; i < kEndingSignalCount; ++i) {
    if (caught[i]) continue;
    struct sigaction current {};
    if (::sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    previousActions[i] = current;
    caught[i] = ::sigaction(kEndingSignals[i], &handler, nullptr) == 0;
  }
}

void releaseEndingSignals() {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    if (caught[i]) ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    caught[i] = false;
  }
}

// While a temporary file is given a name: the handlers are in place before the name exists, and
// the signals wait until the name is known to them, so that no moment is left in which a signal
// would leave the file behind.
class NamingTemporaryFile {
 public:
  NamingTemporaryFile() {
    catchEndingSignals();
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kEndingSignals) sigaddset(&signals, signal);
    ::pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
  }
  ~NamingTemporaryFile() {
    if (!temporaryNamed) releaseEndingSignals();
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  NamingTemporaryFile(const NamingTemporaryFile&) = delete;
  NamingTemporaryFile& operator=(const NamingTemporaryFile&) = delete;

  // The file has this name now; until forgetTemporaryName a signal that ends the program
  // removes it.
  static void named(const std::string& name) {
    if (name.size() >= sizeof temporaryName) return;
    std::memcpy(temporaryName, name.c_str(), name.size() + 1);
    temporaryNamed.store(true);
  }

 private:
  sigset_t previousMask_;
};

// The temporary file's name is gone (renamed or removed).
void forgetTemporaryName() {
  temporaryNamed.store(false);
  releaseEndingSignals();
}

// ---------------------------------------------------------------------------------------------

// The directory a file name lies in, and the name within it.
std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}
std::string baseOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Makes a rename in the directory durable; file systems that cannot do that are left alone.
void flushDirectory(const std::string& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

// The file a name stands for, its symbolic links followed; it need not exist. Returns 0 or the
// errno of the failure.
int followLinks(const std::string& name, std::string& target) {
  target = name;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    if (links == 40) return ELOOP;
    std::vector<char> buffer(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) +
                             2);
    const ssize_t length = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) >= buffer.size()) return ENAMETOOLONG;
    const std::string link(buffer.data(), static_cast<std::size_t>(length));
    if (link.empty()) return ENOENT;
    target = link.front() == '/' ? link : directoryOf(target) + "/" + link;
  }
}

// Opens `name` without waiting on it (a FIFO would wait for a writer or a reader) and only when
// it is a regular file. Returns the descriptor, or -1 with errno set; anything but a regular
// file is refused access.
int openRegularFile(const std::string& name, int flags, struct stat& status) {
  if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    errno = EACCES;  // looked at, never opened: opening some devices does something
    return -1;
  }
  const int descriptor = ::open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    // A socket, or a FIFO without a reader, that took the name since it was looked at.
    if (errno == ENXIO || errno == EOPNOTSUPP) errno = EACCES;
    return -1;
  }
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = S_ISREG(status.st_mode) ? errno : EACCES;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  const int flagsNow = ::fcntl(descriptor, F_GETFL);
  if (flagsNow >= 0) ::fcntl(descriptor, F_SETFL, flagsNow & ~O_NONBLOCK);
  return descriptor;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

// A name in `directory` that no file has, for a temporary file beside `base`.
std::string freshName(const std::string& directory, const std::string& base) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[10] = {};
  if (::getentropy(random, sizeof random) != 0) {
    static unsigned counter = 0;
    const unsigned long mixed =
        static_cast<unsigned long>(::getpid()) * 2654435761u ^ (++counter * 40503u);
    std::memcpy(random, &mixed, sizeof mixed < sizeof random ? sizeof mixed : sizeof random);
  }
  std::string name = directory + "/" + base + ".";
  for (const unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name + ".new";
}

// Creates the temporary file of a replacement in `directory`: without a name where the file
// system allows (`named` stays ""), else under a fresh name. Returns the descriptor, or -1 with
// errno set.
int createTemporaryFile(const std::string& directory, const std::string& base, mode_t mode,
                        std::string& named) {
  named.clear();
  if (unnamedTemporaryFiles && (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0)) {
    const int descriptor = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor >= 0) return descriptor;
    // Only a file system without unnamed files goes on to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = freshName(directory, base);
    const NamingTemporaryFile naming;
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      naming.named(name);
      named = std::move(name);
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Gives the unnamed temporary file of a replacement a fresh name beside the file it replaces.
// Returns 0 or the errno of the failure.
int nameTemporaryFile(OpenFile& file) {
  const std::string proc = "/proc/self/fd/" + std::to_string(file.descriptor);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freshName(directoryOf(file.replaces), baseOf(file.replaces));
    const NamingTemporaryFile naming;
    int linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) {
      linked = ::linkat(file.descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0) {
      naming.named(name);
      file.temporary = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Writes all of `size` bytes at the descriptor's position. Returns 0 or the errno of the
// failure; a write that stores nothing is a full disk.
int writeAll(int descriptor, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// In place: the disk space for `size` bytes from the file's start is taken first, so that a full
// disk refuses the rewrite before a byte of the old record is overwritten. A file system that
// cannot take space ahead is left to the write.
int reserveInPlace(int descriptor, std::size_t size) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || static_cast<off_t>(size) <= status.st_size) return 0;
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(__EMSCRIPTEN__)
  if (::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
#else
  return 0;  // a file system in memory, which has no disk to fill
#endif
}

// Rewrites the file in place: one write of the bytes over the old ones, then the file is cut to
// their length and flushed to the disk.
int rewriteInPlace(int descriptor, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t written =
        ::pwrite(descriptor, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    at += static_cast<std::size_t>(written);
  }
  if (::ftruncate(descriptor, static_cast<off_t>(bytes.size())) != 0) return errno;
  if (::fsync(descriptor) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Drops what a replacement has made: the temporary file goes, the replaced file stays.
void dropReplacement(OpenFile& file) {
  if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  forgetTemporaryName();
  closeQuietly(file.descriptor);
  closeQuietly(file.replaced);
  file = OpenFile{};
}

// Closes the file; a replacement is flushed to the disk and put where the file it replaces was.
// Returns 0 or the errno of the failure, after which a replacement's temporary file is gone.
int finish(OpenFile& file) {
  if (file.replacing == Replacing::kNothing) {
    int descriptor = file.descriptor;
    file = OpenFile{};
    return ::close(descriptor) != 0 && errno != EINTR ? errno : 0;
  }
  if (file.replacing == Replacing::kInPlace) {
    const int error = rewriteInPlace(file.descriptor, file.written);
    const int closed = ::close(file.descriptor);
    const int closeError = closed != 0 && errno != EINTR ? errno : 0;
    file.descriptor = -1;
    dropReplacement(file);
    return error != 0 ? error : closeError;
  }
  if (::fsync(file.descriptor) != 0) {
    const int error = errno;
    dropReplacement(file);
    return error;
  }
  if (file.temporary.empty()) {
    const int error = nameTemporaryFile(file);
    if (error != 0) {
      dropReplacement(file);
      return error;
    }
  }
  if (::rename(file.temporary.c_str(), file.replaces.c_str()) != 0) {
    const int error = errno;
    ::unlink(file.temporary.c_str());
    file.temporary.clear();
    forgetTemporaryName();
    // The folder refuses the rename (a sticky folder, for one): the file takes the bytes itself.
    const bool refused = error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
    int result = error;
    if (refused && file.replaced >= 0) {
      result = reserveInPlace(file.replaced, file.written.size());
      if (result == 0) result = rewriteInPlace(file.replaced, file.written);
    }
    dropReplacement(file);
    return result;
  }
  file.temporary.clear();
  forgetTemporaryName();
  flushDirectory(directoryOf(file.replaces));
  const int closed = ::close(file.descriptor);
  const int error = closed != 0 && errno != EINTR ? errno : 0;
  file.descriptor = -1;
  dropReplacement(file);
  return error;
}

// Whether the temporary file can take the replaced file's place without changing who owns it
// and who may use it: the same owner, group and mode.
bool takeOverIdentity(int temporary, const struct stat& replaced) {
  struct stat status {};
  if (::fstat(temporary, &status) != 0) return false;
  if ((status.st_uid != replaced.st_uid || status.st_gid != replaced.st_gid) &&
      ::fchown(temporary, replaced.st_uid, replaced.st_gid) != 0) {
    return false;
  }
  const mode_t mode = replaced.st_mode & 07777;
  if (::fchmod(temporary, mode) != 0 || ::fstat(temporary, &status) != 0) return false;
  return status.st_uid == replaced.st_uid && status.st_gid == replaced.st_gid &&
         (status.st_mode & 07777) == mode;
}

// Whether a sticky folder keeps the player from renaming over the file.
bool stickyFolderRefuses(const std::string& directory, const struct stat& replaced) {
  struct stat folder {};
  if (::stat(directory.c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return false;
  const uid_t player = ::geteuid();
  return player != 0 && player != folder.st_uid && player != replaced.st_uid;
}

}  // namespace

int openFileForReading(const char* name, int location) {
  struct stat status {};
  const int descriptor = openRegularFile(name, O_RDONLY, status);
  if (descriptor < 0) fail(noteFileFailure(FileStep::kOpening, name, errno), location);
  OpenFile file;
  file.descriptor = descriptor;
  return noteOpenedFile(handleFor(std::move(file)), name, FileStep::kOpening);
}

std::size_t readFile(int handle, unsigned char* buffer, std::size_t size, int location) {
  const int descriptor = fileOf(handle, location).descriptor;
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail(noteHandleFailure(FileStep::kReading, handle, errno), location);
  }
}

int createReplacementFile(const char* name, int location) {
  OpenFile file;
  if (const int error = followLinks(name, file.replaces); error != 0)
    fail(noteFileFailure(FileStep::kCreating, name, error), location);
  const std::string directory = directoryOf(file.replaces);
  const std::string base = baseOf(file.replaces);

  struct stat replaced {};
  mode_t mode = 0666 & ~currentUmask();
  bool inPlace = false;
  file.replaced = openRegularFile(file.replaces, O_WRONLY, replaced);  // does not empty it
  if (file.replaced < 0 && errno != ENOENT)
    fail(noteFileFailure(FileStep::kCreating, file.replaces, errno), location);
  if (file.replaced >= 0) {
    // A read-only file refuses access, whatever privileges the player has.
    if ((replaced.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      closeQuietly(file.replaced);
      fail(noteFileFailure(FileStep::kCreating, file.replaces, EACCES), location);
    }
    mode = replaced.st_mode & 07777;
    // A rename would part a hard link from the file's other names.
    inPlace = replaced.st_nlink != 1 || stickyFolderRefuses(directory, replaced);
  }

  if (!inPlace) {
    file.descriptor = createTemporaryFile(directory, base, mode, file.temporary);
    if (file.descriptor < 0) {
      const int error = errno;
      // A folder the player cannot write: the file itself may still be rewritten.
      const bool folderRefuses = error == EACCES || error == EPERM || error == EROFS;
      if (!folderRefuses || file.replaced < 0) {
        closeQuietly(file.replaced);
        fail(noteFileFailure(FileStep::kCreating, file.replaces, error), location);
      }
      inPlace = true;
    } else if (file.replaced >= 0 && !takeOverIdentity(file.descriptor, replaced)) {
      if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
      file.temporary.clear();
      forgetTemporaryName();
      closeQuietly(file.descriptor);
      inPlace = true;
    } else if (file.replaced < 0) {
      (void)::fchmod(file.descriptor, mode);  // as a file created under the umask would be
    }
  }

  if (inPlace) {
    file.replacing = Replacing::kInPlace;
    file.descriptor = file.replaced;
    file.replaced = -1;
  } else {
    file.replacing = Replacing::kByRename;
  }
  return noteOpenedFile(handleFor(std::move(file)), name, FileStep::kCreating);
}

void writeFile(int handle, const void* data, std::size_t size, int location) {
  OpenFile& file = fileOf(handle, location);
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (file.replacing == Replacing::kInPlace) {
    // The bytes wait for the close, which writes them all at once: until then the file stays as
    // it was. The disk space they need beyond the file's end is taken now.
    if (const int error = reserveInPlace(file.descriptor, file.written.size() + size); error != 0)
      fail(noteHandleFailure(FileStep::kWriting, handle, error), location);
  } else if (const int error = writeAll(file.descriptor, bytes, size); error != 0) {
    fail(noteHandleFailure(FileStep::kWriting, handle, error), location);  // a full disk: 61 too
  }
  if (file.replacing != Replacing::kNothing) {
    file.written.append(static_cast<const char*>(data), size);
  }
}

void closeFile(int handle, int location) {
  const int error = finish(fileOf(handle, location));
  if (error != 0) fail(noteHandleFailure(FileStep::kClosing, handle, error), location);
}

void closeAllFiles() {
  for (OpenFile& file : openFiles) {
    if (file.descriptor < 0) continue;
    if (file.replacing == Replacing::kNothing) {
      closeQuietly(file.descriptor);
      file = OpenFile{};
    } else {
      dropReplacement(file);  // never replaces anything; an unnamed temporary file just goes
    }
  }
}

int openFileCount() {
  int count = 0;
  for (const OpenFile& file : openFiles) count += file.descriptor >= 0;
  return count;
}

void allowUnnamedTemporaryFiles(bool allowed) {
  unnamedTemporaryFiles = allowed;
}

}  // namespace vurek
