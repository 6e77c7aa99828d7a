#include "hosts/script/recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/clock.h"
#include "console/filerules.h"
#include "console/witness.h"
#include "hosts/script/command.h"

namespace vurek {

namespace {

// A check about once a second of virtual time between the presses.
constexpr std::int64_t kNanosBetweenChecks = 1'000'000'000;

// The record file the game reads and writes in its current directory.
constexpr char kRecordFile[] = "vurek.ini";

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the regular file open as `fd` begins as a recording does.
bool holdsARecording(const std::string& fileName, const struct stat& opened) {
  const int reader = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (reader < 0) return false;
  struct stat read {};
  char start[sizeof kRecordingFirstLine - 1] = {};
  const bool same = ::fstat(reader, &read) == 0 && sameFile(read, opened);
  const ssize_t got = same ? ::pread(reader, start, sizeof start, 0) : -1;
  ::close(reader);
  return got == static_cast<ssize_t>(sizeof start) &&
         std::memcmp(start, kRecordingFirstLine, sizeof start) == 0;
}

}  // namespace

ScriptRecorder::~ScriptRecorder() {
  std::string ignored;
  close(ignored);
}

bool ScriptRecorder::open(const std::string& fileName, std::string& error) {
  std::string ignored;
  close(ignored);
  auto refuse = [&](const std::string& why) {
    error = "will not write the recording to " + fileName + ": " + why;
    return false;
  };
  auto failed = [&](int why) {
    error = "cannot write the recording to " + fileName + ": " + std::strerror(why);
    return false;
  };
  // Links are followed as the record file's are: in a shared sticky folder only the player's
  // own and the folder owner's.
  std::string target;
  std::string notFollowed;
  if (const int failure = followLinksWhereAllowed(fileName, target, notFollowed); failure != 0) {
    return notFollowed.empty() ? failed(failure) : refuse(notFollowed);
  }
  // A pipe or a device is opened by its name as the kernel follows it (also through the links of
  // /proc, such as /dev/stdout), and must be what was looked at; a regular file, or a new one,
  // by the name the links led to, where no link may have taken its place since.
  struct stat through {};
  const bool direct = ::stat(fileName.c_str(), &through) == 0 && !S_ISREG(through.st_mode);
  if (direct && !refusedDevice(through).empty()) return refuse(refusedDevice(through));
  const std::string opening = direct ? fileName : target;
  // Never the record file, whatever the name it is reached by, nor a new file that would become
  // it.
  struct stat record {};
  const bool recordExists = ::stat(kRecordFile, &record) == 0;
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (direct ? 0 : O_NOFOLLOW);
  int fd = ::open(opening.c_str(), flags | O_CREAT | O_EXCL, 0666);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = ::open(opening.c_str(), flags);
  if (fd < 0) return failed(errno == ELOOP ? EACCES : errno);
  struct stat opened {};
  const bool known = ::fstat(fd, &opened) == 0;
  const int whyUnknown = errno;
  // A file this call made goes again; only while the name still is that file, so that a failure
  // never removes one that another program put there meanwhile.
  auto give_up = [&] {
    struct stat named {};
    if (created && known && ::lstat(opening.c_str(), &named) == 0 && sameFile(named, opened)) {
      ::unlink(opening.c_str());
    }
    ::close(fd);
    return false;
  };
  if (!known) {
    give_up();
    return failed(whyUnknown);
  }
  if (direct && (!sameFile(opened, through) || S_ISREG(opened.st_mode))) {
    give_up();
    return refuse("it changed while it was opened");
  }
  struct stat recordNow {};
  if ((recordExists && sameFile(opened, record)) ||
      (::stat(kRecordFile, &recordNow) == 0 && sameFile(opened, recordNow))) {
    give_up();
    return refuse("it is the record file " + std::string(kRecordFile));
  }
  regularFile_ = S_ISREG(opened.st_mode);
  if (regularFile_ && !created && opened.st_size > 0 && !holdsARecording(opening, opened)) {
    give_up();
    return refuse("it holds something else than a recording of a run");
  }
  // A run that goes on is never written by two games at once.
  if (regularFile_ && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    give_up();
    if (why == EWOULDBLOCK) return refuse("another game is writing it");
    return failed(why);
  }
  if ((regularFile_ && ::ftruncate(fd, 0) != 0) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int why = errno;
    give_up();
    return failed(why);
  }
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    const int why = errno;
    give_up();
    return failed(why);
  }
  fileName_ = fileName;
  writeError_ = 0;
  mark_ = 0;
  return true;
}

void ScriptRecorder::adopt(int fd, const std::string& fileName, std::uint64_t checkpoint) {
  std::string ignored;
  close(ignored);
  fileName_ = fileName;
  writeError_ = 0;
  mark_ = checkpoint;
  struct stat opened {};
  regularFile_ = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  // Its lines go after what it holds, written as a kept run's are: by a thread of their own,
  // so that a stalled disk never holds up the game. A write that fails ends the writing and
  // keeps what the run held (the game it holds goes on from its cut).
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, (flags | O_APPEND) & ~O_NONBLOCK);
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // No threads: each line is written at once.
  file_ = ::fdopen(fd, "a");
  if (!file_) ::close(fd);
#else
  writer_ = std::make_unique<LineWriter>(fd, LineWriter::kKeepOnFailure, fileName);
#endif
}

void ScriptRecorder::begin(const RecordingHead& head) {
  line(std::string(kRecordingFirstLine) + VUREK_VERSION +
       "; play it with vurek --script, --replay or --verify");
  line(headLine(head));
  nextCheckNanos_ = virtualNanos() + kNanosBetweenChecks;
}

void ScriptRecorder::openWritten(int fd, int folderFd, const std::string& name) {
  std::string ignored;
  close(ignored);
  writer_ = std::make_unique<LineWriter>(fd, folderFd, name);
  fileName_ = name;
  writeError_ = 0;
  mark_ = 0;
}

void ScriptRecorder::progress(std::uint64_t checkpoint) {
  if (writer_ || file_) line("progress " + std::to_string(checkpoint));
}

// Each line is written out at once (unless told otherwise, or handed to the writer thread): what
// was recorded survives the program.
void ScriptRecorder::line(const std::string& text) {
  lastPressedWaiting_ = false;
  if (writer_) return writer_->push(text);
  if (!file_ || writeError_ != 0) return;
  errno = 0;
  if (std::fputs(text.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF ||
      (writeEveryLine_ && std::fflush(file_) != 0)) {
    writeError_ = errno != 0 ? errno : EIO;
  }
}

void ScriptRecorder::runTo(std::uint64_t checkpoint) {
  // "run 0" would go on to the next checkpoint: at the same one nothing is written. A longer
  // stretch than one command may run is written as several.
  while (checkpoint > mark_) {
    const std::uint64_t stretch = std::min(checkpoint - mark_, kMostCheckpointsPerCommand);
    line("run " + std::to_string(stretch));
    mark_ += stretch;
  }
  mark_ = checkpoint;
}

void ScriptRecorder::check(std::uint64_t checkpoint) {
  runTo(checkpoint);
  line(checkLine(checkpoint, machineState()));
  nextCheckNanos_ = virtualNanos() + kNanosBetweenChecks;
}

void ScriptRecorder::pressAtCheckpoint(std::uint64_t checkpoint, const KeyPress& press) {
  const std::string text = recordedPressLine(press);
  if (text.empty() || (!file_ && !writer_)) return;
  check(checkpoint);
  line(text);
}

void ScriptRecorder::pressWhileWaiting(std::uint64_t checkpoint, const KeyPress& press,
                                       std::uint64_t wait) {
  const std::string text = recordedPressLine(press);
  if (text.empty() || (!file_ && !writer_)) return;
  // "idle" runs on to the wait (or to an empty poll just before it, which is as good: no
  // checkpoint comes between them); the presses given in the same wait follow without one.
  const bool sameWait = lastPressedWaiting_ && wait == pressedInWait_;
  runTo(checkpoint);
  if (!sameWait) line("idle");
  line(checkLine(checkpoint, machineState()));
  line(text);
  lastPressedWaiting_ = true;
  pressedInWait_ = wait;
}

void ScriptRecorder::atStop(std::uint64_t checkpoint) {
  if ((file_ || writer_) && virtualNanos() >= nextCheckNanos_) check(checkpoint);
}

std::uint64_t ScriptRecorder::checkpointsToNextCheck() const {
  const std::int64_t left = nextCheckNanos_ - virtualNanos();
  return left <= 0 ? 0 : static_cast<std::uint64_t>(left) / kNanosPerCheckpoint + 1;
}

void ScriptRecorder::fileStep(std::uint64_t checkpoint, const FileOutcome& outcome) {
  if (!file_ && !writer_) return;
  runTo(checkpoint);
  line(fileLine(outcome));
}

void ScriptRecorder::gameEnded(std::uint64_t checkpoint, const RecordedResult& result) {
  if (!file_ && !writer_) return;
  runTo(checkpoint);
  line(resultLine(result));
}

void ScriptRecorder::programEnded(int status) {
  line("end");
  line("over status " + std::to_string(status));
}

void ScriptRecorder::stoppedAt(std::uint64_t checkpoint) {
  runTo(checkpoint);
  line("over closed");
}

void ScriptRecorder::cutAt(std::uint64_t checkpoint, int signal) {
  lifeLine(checkpoint, "cut " + std::to_string(signal));
}

void ScriptRecorder::lifeLine(std::uint64_t checkpoint, const std::string& text) {
  if (!file_ && !writer_) return;
  runTo(checkpoint);
  line(kRunLifeLine + text);
}

bool ScriptRecorder::close(std::string& error) {
  if (writer_) {
    std::string why;
    const bool written = writer_->close(why);
    writer_.reset();
    if (!written) error = "the recording " + fileName_ + " is incomplete: " + why;
    return written;
  }
  if (!file_) return true;
  errno = 0;
  if (std::fflush(file_) != 0 && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
  if (regularFile_ && ::fsync(::fileno(file_)) != 0 && writeError_ == 0) writeError_ = errno;
  if (std::fclose(file_) != 0 && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  if (writeError_ == 0) return true;
  error = "the recording " + fileName_ + " is incomplete: " + std::strerror(writeError_);
  return false;
}

}  // namespace vurek
