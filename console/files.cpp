#include "console/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#if !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/boundfiles.h"
#include "console/errors.h"
#include "console/failure.h"
#include "console/filerules.h"
#include "console/host.h"

namespace vurek {

namespace {

// How a replacement reaches the file it replaces when it is closed.
enum class Replacing {
  kNothing,   // an ordinary file
  kByRename,  // the bytes go to a temporary file that is renamed over the file
  kInPlace,   // the bytes are written over the file's own, which is then cut to their length
};

// A record file is one line: a file longer than this is read this far and then taken as
// damaged, so that no game spends long reading one (a huge or an endless file).
constexpr std::size_t kLongestReadFile = std::size_t{1} << 20;

// A file read whole, as it stood under its lock: its first bytes, up to kLongestReadFile, and
// what came after them.
struct FileCopy {
  std::string bytes;
  bool longer = false;  // the file goes on after the bytes
  int error = 0;        // the read after the bytes failed with this errno
};

struct OpenFile {
  int descriptor = -1;  // what is read or written; -1 once closed
  // A file opened for reading is read whole when it is opened, and its lock given up at once:
  // the reads take their bytes from the copy, at `copyAt`.
  bool copied = false;
  FileCopy copy;
  std::size_t copyAt = 0;
  Replacing replacing = Replacing::kNothing;
  // A replacement: the name it was opened by, the file it replaces (the name's links
  // followed), held open when it exists, and the temporary file's name ("" while the
  // temporary file has none).
  std::string name;
  std::string replaces;
  int replaced = -1;
  std::string temporary;
  // The bytes written: the close writes them in place, or after all when the rename is refused.
  std::string written;
  // A temporary file bigger than this in the replaced file's folder is none of the game's own.
  std::size_t longest = 0;
  // The replaced file as it stands while the replacement is closed, locked against every other
  // game from the moment it is looked at until the replacement is done or dropped: its
  // descriptor (-1 while not locked), whether it may be read, and whether there is none.
  int locked = -1;
  bool lockTaken = false;
  bool lockedReadable = false;
  bool placed = false;  // there was no file: the replacement has taken its place already
  struct stat lockedStatus {};
  // The replaced file as it stood under the lock (when it may be read): what openReplacedFile
  // reads, and what an in-place rewrite that fails part way puts back.
  bool lockedCopied = false;
  FileCopy lockedCopy;
};

bool isOpen(const OpenFile& file) {
  return file.descriptor >= 0 || file.copied;
}

std::vector<OpenFile> openFiles;  // by handle
bool unnamedTemporaryFiles = true;

[[noreturn]] void fail(int errnoValue, int location) {
  stopWithError(errorCodeForErrno(errnoValue), location);
}

int handleFor(OpenFile file) {
  for (std::size_t handle = 0; handle < openFiles.size(); ++handle) {
    if (!isOpen(openFiles[handle])) {
      openFiles[handle] = std::move(file);
      return static_cast<int>(handle);
    }
  }
  openFiles.push_back(std::move(file));
  return static_cast<int>(openFiles.size() - 1);
}

OpenFile& fileOf(int handle, int location) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= openFiles.size() ||
      !isOpen(openFiles[handle])) {
    fail(EBADF, location);
  }
  return openFiles[handle];
}

void closeQuietly(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// Reads the file open as `descriptor` from its start, in one step, as far as kLongestReadFile
// and one byte more, to know whether it goes on.
FileCopy copyOfFile(int descriptor) {
  FileCopy copy;
  std::string& bytes = copy.bytes;
  // Room for the file as big as it says it is (and a byte to see that it ends), more as it grows.
  struct stat status {};
  const std::size_t told = ::fstat(descriptor, &status) == 0 && status.st_size > 0
                               ? static_cast<std::size_t>(status.st_size)
                               : 0;
  bytes.resize(std::min(told, kLongestReadFile) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kLongestReadFile) break;
      bytes.resize(std::min(bytes.size() * 2, kLongestReadFile + 1));
    }
    const ssize_t got = ::pread(descriptor, bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      copy.error = errno;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  copy.longer = filled > kLongestReadFile;
  bytes.resize(copy.longer ? kLongestReadFile : filled);
  bytes.shrink_to_fit();
  return copy;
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

// Why this file layer refused a file itself (a link it does not follow, a lock it could not
// have), for the note of the failure that follows; empty when the system refused.
std::string refusal;

// Notes a failure on the file `name`, with the layer's own reason where it gave one.
int noteFailure(FileStep step, const std::string& name, int error) {
  if (refusal.empty()) return noteFileFailure(step, name, error);
  std::string why;
  why.swap(refusal);
  return noteFileFailure(step, name, error, why);
}

// The file a name stands for, its symbolic links followed where they may be (see
// followLinksWhereAllowed); it need not exist. Returns 0 or the errno of the failure: EACCES for
// a link that may not be followed, with the reason noted.
int followLinks(const std::string& name, std::string& target) {
  std::string why;
  const int error = followLinksWhereAllowed(name, target, why);
  if (!why.empty()) refusal = why;
  return error;
}

// Opens the file `name` (its links already followed) without waiting on it (a FIFO would wait
// for a writer or a reader) and only when it is a regular file. Returns the descriptor, or -1
// with errno set; anything but a regular file is refused access, and so is a symbolic link that
// took the name since its links were followed.
int openRegularFile(const std::string& name, int flags, struct stat& status) {
  if (::lstat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    errno = EACCES;  // looked at, never opened: opening some devices does something
    return -1;
  }
  const int descriptor =
      ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    // A socket, a FIFO without a reader or a symbolic link that took the name since it was
    // looked at.
    if (errno == ENXIO || errno == EOPNOTSUPP || errno == ELOOP) errno = EACCES;
    return -1;
  }
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = S_ISREG(status.st_mode) ? errno : EACCES;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  if (std::string why; sharedFolderHardLinkRefused(name, status, why)) {
    refusal = why;
    ::close(descriptor);
    errno = EACCES;
    return -1;
  }
  const int flagsNow = ::fcntl(descriptor, F_GETFL);
  if (flagsNow >= 0) ::fcntl(descriptor, F_SETFL, flagsNow & ~O_NONBLOCK);
  return descriptor;
}

// ---------------------------------------------------------------------------------------------
// Locks. Every game that reads the record file holds a shared lock on it while it reads it
// whole (at its opening, in one step), and a save holds an exclusive one while it reads the file
// again, writes and puts the new file in place, so that a save never tears what another game
// reads and the better of two records saved at once is the one that stays. The locks belong to
// the open file (F_OFD_SETLK, with a flock() lock of the same kind beside it),
// and a lock is on the file that the name stands for once it is had: a save that renamed a new
// file over the name has left the old file to whoever waited for it, who then locks the new one.
// The browser's file system has no other program to share the file with and only pretends to
// lock, so there is none there.

#if defined(__EMSCRIPTEN__) || !defined(F_OFD_SETLK)
constexpr bool kLocking = false;
#else
constexpr bool kLocking = true;
#endif

// How long a game waits for a lock before it gives up with access refused: another program may
// hold one for ever. The one place where the console reads a real clock.
constexpr long long kLockPatienceNanos = 1'000'000'000;

long long realNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Takes a lock of `kind` (F_RDLCK, F_WRLCK) on the whole file at once if nobody holds one in
// its way. Returns 0, EAGAIN while somebody does, or the errno of another failure; a file
// system that cannot lock (ENOLCK, EINVAL) is taken as locked, for there is nothing to wait for.
int tryLock(int descriptor, short kind) {
  if (!kLocking) return 0;
#if defined(F_OFD_SETLK)
  struct flock lock {};
  lock.l_type = kind;
  lock.l_whence = SEEK_SET;
  if (::fcntl(descriptor, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return EAGAIN;
  if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return 0;
  return errno;
#else
  (void)descriptor;
  (void)kind;
  return 0;
#endif
}

// Other programs lock a file with flock() as often as with fcntl() (POSIX locks, which the OFD
// lock meets): the record file is locked both ways, with the same kind, and both are given up
// together when the descriptor is closed. Returns as tryLock does.
int tryFlock(int descriptor, short kind) {
  if (!kLocking) return 0;
  if (::flock(descriptor, (kind == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  if (errno == EWOULDBLOCK || errno == EINTR) return EAGAIN;
  if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return 0;
  return errno;
}

// Both locks, or neither: an OFD lock had while the flock() lock is not is given up again, so
// that no program waiting for one of them is held up by a game that waits for the other.
int tryRecordFileLocks(int descriptor, short kind) {
  if (const int error = tryLock(descriptor, kind); error != 0) return error;
  const int error = tryFlock(descriptor, kind);
#if defined(F_OFD_SETLK)
  if (error != 0 && kLocking) {
    struct flock unlock {};
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    (void)::fcntl(descriptor, F_OFD_SETLK, &unlock);
  }
#endif
  return error;
}

// Waits for the record file's locks until `deadline` (on the real clock; 0: not yet read).
// Returns 0, EACCES when the wait was in vain, or the errno of another failure.
int waitForLock(int descriptor, short kind, long long& deadline) {
  for (long pause = 200'000;; pause = pause < 8'000'000 ? pause * 2 : pause) {
    const int error = tryRecordFileLocks(descriptor, kind);
    if (error != EAGAIN) return error;
    const long long now = realNanos();
    if (deadline == 0) deadline = now + kLockPatienceNanos;
    if (now >= deadline) {
      refusal = "another program has held a lock on it for more than a second";
      return EACCES;
    }
    const timespec sleep{0, pause};
    ::nanosleep(&sleep, nullptr);
  }
}

// Opens the regular file `name` stands for, its links followed where they may be, and locks it
// with `kind`. `flags` say how it is opened; a file that only `fallback` opens (one that may be
// written but not read) is opened so and `readable` is false. Returns the descriptor with the
// file's path and status, or -1 with errno set: ENOENT when there is no such file, EACCES when
// no lock could be had in time.
int openLocked(const std::string& name, int flags, int fallback, short kind, std::string& target,
               struct stat& status, bool& readable) {
  long long deadline = 0;
  for (;;) {
    if (const int error = followLinks(name, target); error != 0) {
      errno = error;
      return -1;
    }
    readable = true;
    int descriptor = openRegularFile(target, flags, status);
    if (descriptor < 0 && errno == EACCES && fallback != flags) {
      descriptor = openRegularFile(target, fallback, status);
      readable = false;
    }
    if (descriptor < 0) return -1;
    if (const int error = waitForLock(descriptor, kind, deadline); error != 0) {
      ::close(descriptor);
      errno = error;
      return -1;
    }
    struct stat named {};
    if (!kLocking || (::lstat(target.c_str(), &named) == 0 && named.st_dev == status.st_dev &&
                      named.st_ino == status.st_ino)) {
      return descriptor;
    }
    // A rename put another file under the name while this one waited: that one is the file.
    ::close(descriptor);
    if (deadline == 0) deadline = realNanos() + kLockPatienceNanos;
    if (realNanos() >= deadline) {
      refusal = "another program has held a lock on it for more than a second";
      errno = EACCES;
      return -1;
    }
  }
}

mode_t currentUmask() {
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kNameRandomLetters = 10;
constexpr char kTemporarySuffix[] = ".new";

// A name in `directory` that no file has, for a temporary file beside `base`: the base, a point,
// ten random letters or digits and ".new".
std::string freshName(const std::string& directory, const std::string& base) {
  unsigned char random[kNameRandomLetters] = {};
  if (::getentropy(random, sizeof random) != 0) {
    static unsigned counter = 0;
    const unsigned long mixed =
        static_cast<unsigned long>(::getpid()) * 2654435761u ^ (++counter * 40503u);
    std::memcpy(random, &mixed, sizeof mixed < sizeof random ? sizeof mixed : sizeof random);
  }
  std::string name = directory + "/" + base + ".";
  for (const unsigned char byte : random) name += kNameLetters[byte % (sizeof kNameLetters - 1)];
  return name + kTemporarySuffix;
}

// Whether `name` has the form of freshName's names for `base`.
bool isTemporaryName(const std::string& name, const std::string& base) {
  const std::size_t suffix = sizeof kTemporarySuffix - 1;
  if (name.size() != base.size() + 1 + kNameRandomLetters + suffix) return false;
  if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return false;
  for (std::size_t i = base.size() + 1; i < base.size() + 1 + kNameRandomLetters; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return name.compare(name.size() - suffix, suffix, kTemporarySuffix) == 0;
}

// A temporary file is locked by the save that made it for as long as it lives, from the moment
// it exists, so that another game's clean-up (below) can tell it from one that a killed save
// left behind. A named one could be found in the moment between its creation and its lock: the
// clean-up may then remove it, which the save sees (the name no longer leads to its file) and
// answers by making another.
bool lockedAsItsOwn(int descriptor, const std::string& name) {
  if (tryLock(descriptor, F_WRLCK) != 0) return false;
  if (name.empty() || !kLocking) return true;
  struct stat mine {};
  struct stat named {};
  return ::fstat(descriptor, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Creates the temporary file of a replacement in `directory`: without a name where the file
// system allows (`named` stays ""), else under a fresh name. Returns the descriptor, or -1 with
// errno set.
int createTemporaryFile(const std::string& directory, const std::string& base, mode_t mode,
                        std::string& named) {
  named.clear();
  if (unnamedTemporaryFiles && (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0)) {
    const int descriptor = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      (void)lockedAsItsOwn(descriptor, "");  // nobody else can reach it yet
      return descriptor;
    }
    // Only a file system without unnamed files goes on to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = freshName(directory, base);
    const NamingTemporaryFile naming;
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      if (!lockedAsItsOwn(descriptor, name)) {
        ::close(descriptor);  // a clean-up took it in its first moment; the name is not ours
        continue;
      }
      naming.named(name);
      named = std::move(name);
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Removes from `directory` what saves of `base` that were killed left behind: a file is removed
// only when it is surely one of the game's own temporary files, that is, it has the name of one,
// is a regular file of the player's with no other link, no bigger than `longest` bytes, and no
// save that is still running holds it.
void removeLeftovers(const std::string& directory, const std::string& base, std::size_t longest) {
  if (!kLocking) return;
  DIR* folder = ::opendir(directory.c_str());
  if (folder == nullptr) return;
  const int at = ::dirfd(folder);
  const uid_t player = ::geteuid();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name, base)) continue;
    struct stat looked {};
    if (::fstatat(at, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(looked.st_mode) || looked.st_uid != player) {
      continue;  // never opened: only a regular file of the player's is
    }
    const int descriptor =
        ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat status {};
    struct stat named {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == player &&
        status.st_nlink == 1 && static_cast<unsigned long long>(status.st_size) <= longest &&
        tryLock(descriptor, F_RDLCK) == 0 &&
        ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == status.st_dev && named.st_ino == status.st_ino) {
      ::unlinkat(at, name.c_str(), 0);
    }
    ::close(descriptor);
  }
  ::closedir(folder);
}

// Gives an unnamed temporary file a fresh name beside the file `replaces`. Returns 0 or the
// errno of the failure.
int nameTemporaryFile(int descriptor, const std::string& replaces, std::string& named) {
  const std::string proc = "/proc/self/fd/" + std::to_string(descriptor);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freshName(directoryOf(replaces), baseOf(replaces));
    const NamingTemporaryFile naming;
    int linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) {
      linked = ::linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0) {
      naming.named(name);
      named = name;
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

// The byte that ends the data of a text file wherever it stands; the reader stops at it.
constexpr char kEndOfText = 0x1A;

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

// Whether `size` bytes from the start of the file open as `descriptor` can be written: within
// the file size limit (which counts from the file's start, whatever the file holds already)
// and, where the file system tells, the space it has free beyond what the file holds. Returns 0,
// EFBIG or ENOSPC.
int fitsInPlace(int descriptor, std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<unsigned long long>(size) > static_cast<unsigned long long>(limit.rlim_cur)) {
    return EFBIG;
  }
#if !defined(__EMSCRIPTEN__)
  struct stat status {};
  struct statvfs space {};
  if (::fstat(descriptor, &status) != 0 || ::fstatvfs(descriptor, &space) != 0 ||
      space.f_frsize == 0 || space.f_blocks == 0) {
    return 0;  // a file system that does not tell
  }
  const unsigned long long held = static_cast<unsigned long long>(status.st_blocks) * 512;
  if (size <= held) return 0;
  const unsigned long long block = space.f_frsize;
  const unsigned long long needed = (size - held + block - 1) / block;
  const unsigned long long free = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
  if (needed > free) return ENOSPC;
#else
  (void)descriptor;
#endif
  return 0;
}

// Puts the first `written` bytes of the file back as they were: the old bytes, and the file cut
// to their length where the write went beyond it. Only bytes that were just written are
// written, so no limit that let them be written refuses them.
void putBack(int descriptor, const std::string& old, std::size_t written) {
  const std::size_t back = std::min(written, old.size());
  std::size_t at = 0;
  while (at < back) {
    const ssize_t put = ::pwrite(descriptor, old.data() + at, back - at, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    at += static_cast<std::size_t>(put);
  }
  if (written > old.size()) (void)::ftruncate(descriptor, static_cast<off_t>(old.size()));
  (void)::fsync(descriptor);
}

// Rewrites the file in place: the bytes with the end-of-text byte after them go over the old
// ones in one write, which is flushed to the disk before the file is cut to the bytes' length.
// So the file reads as the new bytes from that write on, whatever of the old ones follows the
// end-of-text byte until the cut, and as the old ones before it. Nothing is written that cannot
// be written whole (the size limit, a full disk); a write that stops part way all the same
// puts the old bytes back (`old`, the file as it was read under the lock, where it could be)
// and fails as a full disk does.
int rewriteInPlace(int descriptor, const std::string& bytes, const std::string* old) {
  const std::string marked = bytes + kEndOfText;
  if (const int error = fitsInPlace(descriptor, marked.size()); error != 0) return error;
  std::size_t at = 0;
  while (at < marked.size()) {
    const ssize_t written =
        ::pwrite(descriptor, marked.data() + at, marked.size() - at, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written == 0 ? ENOSPC : errno;
      if (at > 0 && old != nullptr) putBack(descriptor, *old, at);
      return at > 0 && error != EDQUOT && error != EFBIG ? ENOSPC : error;
    }
    at += static_cast<std::size_t>(written);
  }
  if (::fsync(descriptor) != 0 && errno != EINVAL) return errno;
  // The cut is not flushed on its own: until the system writes it out, what a power cut could
  // leave after the end-of-text byte is never read.
  if (::ftruncate(descriptor, static_cast<off_t>(bytes.size())) != 0) return errno;
  return 0;
}

// Drops what a replacement has made: the temporary file goes, the replaced file stays, and the
// lock on it is given up.
void dropReplacement(OpenFile& file) {
  if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  forgetTemporaryName();
  closeQuietly(file.descriptor);
  closeQuietly(file.replaced);
  closeQuietly(file.locked);
  file = OpenFile{};
}

// Puts a file with the replacement's bytes under `target`, where there is no file, only as long
// as there still is none. Returns 0, EEXIST when a file took the name meanwhile (it is left as
// it is), or the errno of another failure.
int placeWhereNoneIs(OpenFile& file, const std::string& target) {
  int temporary = file.descriptor;
  if (file.replacing != Replacing::kByRename) {
    // Rewritten in place until now: the bytes go to a temporary file first.
    closeQuietly(file.locked);
    file.locked = createTemporaryFile(directoryOf(target), baseOf(target), 0666 & ~currentUmask(),
                                      file.temporary);
    if (file.locked < 0) return errno;
    temporary = file.locked;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.written.data());
    if (const int error = writeAll(temporary, bytes, file.written.size()); error != 0) {
      return error;
    }
  }
  if (::fsync(temporary) != 0) return errno;
#if defined(__EMSCRIPTEN__)
  if (file.temporary.empty()) return ENOENT;  // the browser's file system names every file
  const int placed = ::rename(file.temporary.c_str(), target.c_str());
#else
  int placed = -1;
  if (file.temporary.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(temporary);
    placed = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    if (placed != 0 && errno == ENOENT) {
      placed = ::linkat(temporary, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH);
    }
  } else {
    placed =
        ::renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No rename that keeps an existing file: a link does, and the temporary name goes after.
      placed = ::link(file.temporary.c_str(), target.c_str());
      if (placed == 0) ::unlink(file.temporary.c_str());
    }
  }
#endif
  if (placed != 0) return errno;
  file.temporary.clear();
  forgetTemporaryName();
  flushDirectory(directoryOf(target));
  return 0;
}

// Locks the file that a replacement replaces, as it stands now (see openLocked), once, and
// removes what killed saves left beside it. Where there is no such file, the replacement is put
// in its place at once, so that the new record is the file that others then find and lock.
// Returns 0 or the errno of the failure.
int lockReplaced(OpenFile& file) {
  if (file.lockTaken) return 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string target;
    bool readable = false;
    struct stat status {};
    file.locked = openLocked(file.name, O_RDWR, O_WRONLY, F_WRLCK, target, status, readable);
    if (file.locked < 0 && errno != ENOENT) return errno;
    if (file.locked >= 0) {
      file.replaces = target;
      file.lockedReadable = readable;
      file.lockedStatus = status;
      file.lockTaken = true;
      if (readable) {
        file.lockedCopy = copyOfFile(file.locked);
        file.lockedCopied = true;
      }
      removeLeftovers(directoryOf(target), baseOf(target), file.longest);
      return 0;
    }
    const int error = placeWhereNoneIs(file, target);
    if (error == 0) {
      file.replaces = target;
      file.placed = true;
      file.lockTaken = true;
      removeLeftovers(directoryOf(target), baseOf(target), file.longest);
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// The names of the extended attributes of the file open as `descriptor` (ACLs among them); an
// empty list where the file system has none. False when they cannot be listed.
bool attributeNames(int descriptor, std::vector<std::string>& names) {
  names.clear();
#if !defined(__EMSCRIPTEN__)
  for (int attempt = 0; attempt < 10; ++attempt) {
    const ssize_t size = ::flistxattr(descriptor, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    std::vector<char> list(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::flistxattr(descriptor, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (got < 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return true;
  }
  return false;
#else
  (void)descriptor;
  return true;
#endif
}

// The value of the extended attribute `name`; false when it cannot be read.
bool attributeValue(int descriptor, const std::string& name, std::string& value) {
#if !defined(__EMSCRIPTEN__)
  for (int attempt = 0; attempt < 10; ++attempt) {
    const ssize_t size = ::fgetxattr(descriptor, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::fgetxattr(descriptor, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value.resize(static_cast<std::size_t>(got));
    return true;
  }
#else
  (void)descriptor;
  (void)name;
  (void)value;
#endif
  return false;
}

// Gives the temporary file open as `to` exactly the extended attributes of the file open as
// `from`: its ACLs and every other attribute the player may read, none more (an ACL the
// temporary file took from its folder goes). False when one cannot be read, set or removed: the
// file is then rewritten in place, never replaced without an attribute it had.
bool copyAttributes(int from, int to) {
  std::vector<std::string> had;
  std::vector<std::string> has;
  if (!attributeNames(from, had) || !attributeNames(to, has)) return false;
  for (const std::string& name : has) {
    if (std::find(had.begin(), had.end(), name) != had.end()) continue;
#if !defined(__EMSCRIPTEN__)
    if (::fremovexattr(to, name.c_str()) != 0) return false;
#endif
  }
  for (const std::string& name : had) {
    std::string value;
    if (!attributeValue(from, name, value)) return false;
    if (std::string now; attributeValue(to, name, now) && now == value) continue;
#if !defined(__EMSCRIPTEN__)
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
#endif
  }
  return true;
}

// Whether the temporary file can take the replaced file's place (open as `replacedFile`)
// without changing who owns it and who may use it: the same extended attributes (the ACLs
// among them), owner, group and mode, the mode set last so that it leaves the ACL's mask as it
// was.
bool takeOverIdentity(int temporary, int replacedFile, const struct stat& replaced) {
  if (!copyAttributes(replacedFile, temporary)) return false;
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

// A read-only file refuses access, whatever privileges the player has.
bool readOnly(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Puts the replacement where the file it replaces is, under the lock: renamed over it where the
// file keeps its identity so, else written into it in place. Returns 0 or the errno of the
// failure.
int commit(OpenFile& file) {
  if (const int error = lockReplaced(file); error != 0) return error;
  if (file.placed) return 0;
  const struct stat& replaced = file.lockedStatus;
  if (readOnly(replaced)) return EACCES;
  const std::string directory = directoryOf(file.replaces);
  const bool byRename = file.replacing == Replacing::kByRename && replaced.st_nlink == 1 &&
                        !stickyFolderRefuses(directory, replaced) &&
                        takeOverIdentity(file.descriptor, file.locked, replaced);
  if (byRename) {
    if (::fsync(file.descriptor) != 0) return errno;
    if (file.temporary.empty()) {
      if (const int error = nameTemporaryFile(file.descriptor, file.replaces, file.temporary);
          error != 0) {
        return error;
      }
    }
    if (::rename(file.temporary.c_str(), file.replaces.c_str()) == 0) {
      file.temporary.clear();
      forgetTemporaryName();
      flushDirectory(directory);
      return 0;
    }
    const int error = errno;
    // The folder refuses the rename (a sticky folder, for one): the file takes the bytes itself.
    const bool refused = error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
    if (!refused) return error;
  }
  if (const int error = reserveInPlace(file.locked, file.written.size() + 1); error != 0) {
    return error;
  }
  // The old bytes are known where the file could be read whole under the lock.
  const bool oldKnown = file.lockedCopied && file.lockedCopy.error == 0;
  return rewriteInPlace(file.locked, file.written, oldKnown ? &file.lockedCopy.bytes : nullptr);
}

// Closes the file; a replacement is flushed to the disk and put where the file it replaces was.
// Returns 0 or the errno of the failure, after which a replacement's temporary file is gone.
int finish(OpenFile& file) {
  if (file.replacing == Replacing::kNothing) {
    int descriptor = file.descriptor;
    file = OpenFile{};
    if (descriptor < 0) return 0;  // a copy
    return ::close(descriptor) != 0 && errno != EINTR ? errno : 0;
  }
  const int error = commit(file);
  int closeError = 0;
  for (int* descriptor : {&file.descriptor, &file.locked}) {
    if (*descriptor >= 0 && ::close(*descriptor) != 0 && errno != EINTR && closeError == 0) {
      closeError = errno;
    }
    *descriptor = -1;
  }
  dropReplacement(file);
  return error != 0 ? error : closeError;
}

}  // namespace

int openFileForReading(const char* givenName, int location) {
  if (bound::isBound(givenName)) return bound::openForReading(givenName, location);
  const std::string placedName = pathOfFile(givenName);
  const char* name = placedName.c_str();
  host().refreshFiles(false);
  std::string target;
  struct stat status {};
  bool readable = true;
  refusal.clear();
  int descriptor = openLocked(name, O_RDONLY, O_RDONLY, F_RDLCK, target, status, readable);
  if (descriptor < 0) fail(noteFailure(FileStep::kOpening, name, errno), location);
  // Read whole at once and let go: no game reading slowly (paused, or a long file) keeps
  // another from saving.
  OpenFile file;
  file.copied = true;
  file.copy = copyOfFile(descriptor);
  file.name = name;
  closeQuietly(descriptor);
  return noteOpenedFile(handleFor(std::move(file)), name, FileStep::kOpening);
}

namespace {

// Reads from a file's copy: the bytes as they were, then the failure that came after them, or
// for a file longer than any record file a damaged file's error.
std::size_t readCopy(OpenFile& file, int handle, unsigned char* buffer, std::size_t size,
                     int location) {
  const std::string& bytes = file.copy.bytes;
  const std::size_t count = std::min(size, bytes.size() - file.copyAt);
  if (count > 0 || size == 0) {
    std::memcpy(buffer, bytes.data() + file.copyAt, count);
    file.copyAt += count;
    return count;
  }
  if (file.copy.error != 0)
    fail(noteHandleFailure(FileStep::kReading, handle, file.copy.error), location);
  if (file.copy.longer) {
    (void)noteFileFailure(FileStep::kReading, file.name, EFBIG,
                          "it is longer than " + std::to_string(kLongestReadFile >> 20) +
                              " MiB, far more than its one record line, and is taken as damaged");
    stopWithError(kErrorPastEndOfData, location);
  }
  return 0;
}

}  // namespace

std::size_t readFile(int handle, unsigned char* buffer, std::size_t size, int location) {
  if (bound::owns(handle)) return bound::read(handle, buffer, size, location);
  OpenFile& file = fileOf(handle, location);
  if (file.copied) return readCopy(file, handle, buffer, size, location);
  const int descriptor = file.descriptor;
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail(noteHandleFailure(FileStep::kReading, handle, errno), location);
  }
}

int createReplacementFile(const char* givenName, std::size_t longest, int location) {
  if (bound::isBound(givenName)) return bound::createReplacement(givenName, location);
  const std::string placedName = pathOfFile(givenName);
  const char* name = placedName.c_str();
  announceReplacement();
  OpenFile file;
  file.name = name;
  file.longest = longest;
  refusal.clear();
  if (const int error = followLinks(name, file.replaces); error != 0)
    fail(noteFailure(FileStep::kCreating, name, error), location);
  const std::string directory = directoryOf(file.replaces);
  const std::string base = baseOf(file.replaces);

  struct stat replaced {};
  mode_t mode = 0666 & ~currentUmask();
  bool inPlace = false;
  file.replaced = openRegularFile(file.replaces, O_WRONLY, replaced);  // does not empty it
  if (file.replaced < 0 && errno != ENOENT)
    fail(noteFailure(FileStep::kCreating, file.replaces, errno), location);
  if (file.replaced >= 0) {
    if (readOnly(replaced)) {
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
    } else if (file.replaced >= 0 && !takeOverIdentity(file.descriptor, file.replaced, replaced)) {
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

int openReplacedFile(int handle, int location) {
  if (bound::owns(handle)) return bound::openReplaced(handle, location);
  OpenFile& file = fileOf(handle, location);
  if (file.replacing == Replacing::kNothing) fail(EBADF, location);
  if (const int error = lockReplaced(file); error != 0)
    fail(noteFailure(FileStep::kSaving, file.name, error), location);
  // A file longer than any record file reads as a damaged one: it holds no record to beat.
  if (file.placed || file.locked < 0 || !file.lockedCopied || file.lockedCopy.longer) return -1;
  if (file.lockedCopy.error != 0)
    fail(noteFailure(FileStep::kSaving, file.name, file.lockedCopy.error), location);
  OpenFile reading;
  reading.copied = true;
  reading.copy = file.lockedCopy;  // as it stands under the lock, which outlives the reading
  reading.name = file.replaces;
  return handleFor(std::move(reading));
}

void writeFile(int handle, const void* data, std::size_t size, int location) {
  if (bound::owns(handle)) return bound::write(handle, data, size, location);
  OpenFile& file = fileOf(handle, location);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const FileSizeSignalIgnored sizeLimitFails;
  if (file.replacing == Replacing::kInPlace) {
    // The bytes wait for the close, which writes them all at once (with an end-of-text byte
    // after them): until then the file stays as it was. The disk space they need beyond the
    // file's end is taken now, and the file size limit must let them be written.
    const std::size_t needed = file.written.size() + size + 1;
    int error = reserveInPlace(file.descriptor, needed);
    if (error == 0) error = fitsInPlace(file.descriptor, needed);
    if (error != 0) {
      fail(noteHandleFailure(FileStep::kWriting, handle, error), location);
    }
  } else if (const int error = writeAll(file.descriptor, bytes, size); error != 0) {
    fail(noteHandleFailure(FileStep::kWriting, handle, error), location);  // a full disk: 61 too
  }
  if (file.replacing != Replacing::kNothing) {
    file.written.append(static_cast<const char*>(data), size);
  }
}

void closeFile(int handle, int location) {
  if (bound::owns(handle)) return bound::close(handle, location);
  OpenFile& file = fileOf(handle, location);
  const bool replacement = file.replacing != Replacing::kNothing;
  const FileSizeSignalIgnored sizeLimitFails;
  const int error = finish(file);
  if (replacement) replacementDone();
  if (error != 0) fail(noteHandleFailure(FileStep::kClosing, handle, error), location);
}

void discardReplacement(int handle, int location) {
  if (bound::owns(handle)) return bound::discard(handle, location);
  OpenFile& file = fileOf(handle, location);
  if (file.replacing == Replacing::kNothing) fail(EBADF, location);
  dropReplacement(file);
  replacementDone();
}

void closeAllFiles() {
  bound::closeAll();
  for (OpenFile& file : openFiles) {
    if (!isOpen(file) && file.locked < 0) continue;
    if (file.replacing == Replacing::kNothing) {
      closeQuietly(file.descriptor);
      file = OpenFile{};
    } else {
      dropReplacement(file);  // never replaces anything; an unnamed temporary file just goes
    }
  }
  replacementDone();  // also when creating the replacement failed
}

int openFileCount() {
  int count = bound::openCount();
  for (const OpenFile& file : openFiles) count += isOpen(file) || file.locked >= 0;
  return count;
}

// ---------------------------------------------------------------------------------------------
// Files placed elsewhere than the current directory, by the name the game knows them by.

namespace {
std::vector<std::pair<std::string, std::string>> placedFiles;  // name, path
}  // namespace

void placeFile(const std::string& name, const std::string& path) {
  for (auto& [placed, where] : placedFiles) {
    if (placed == name) {
      where = path;
      return;
    }
  }
  placedFiles.emplace_back(name, path);
}

std::string pathOfFile(const std::string& name) {
  for (const auto& [placed, where] : placedFiles) {
    if (placed == name) return where;
  }
  return name;
}

void allowUnnamedTemporaryFiles(bool allowed) {
  unnamedTemporaryFiles = allowed;
}

}  // namespace vurek
