#include "hosts/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "hosts/realtime/common.h"

namespace vurek {

namespace {

// What the signal handlers need, set up before they are installed.
termios savedMode;
termios rawMode;
volatile sig_atomic_t modeSaved = 0;
volatile sig_atomic_t screenTaken = 0;
int signalPipe[2] = {-1, -1};
int terminalOut = -1;              // the terminal opened by its name, non-blocking
bool outputOwned = false;          // terminalOut is ours to close (not standard output itself)
int savedStderr = -1;              // the real standard error while it is held back
int heldStderr = -1;               // the file that holds it meanwhile
bool stderrIsTheTerminal = false;  // the real standard error writes to the game's terminal
std::atomic<unsigned> arrived{0};
std::atomic<int> endSignalNumber{0};
// The ways in and out of the terminal's game mode, from its capabilities.
char takeOver[512];
std::size_t takeOverLength = 0;
char giveBackBytes[512];
std::size_t giveBackLength = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction previousEnd[std::size(kEndSignals)];
struct sigaction previousFatal[std::size(kFatalSignals)];
struct sigaction previousResize;
struct sigaction previousStop;
struct sigaction previousContinue;

std::int64_t monotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes to `fd` (blocking or not) until `deadline` at the latest; whether all of it went.
// Safe in a signal handler.
bool writeBefore(int fd, const char* bytes, std::size_t length, std::int64_t deadline) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const std::int64_t left = deadline - monotonicNanos();
      if (left <= 0) return false;
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, static_cast<int>((left + 999'999) / 1'000'000));
      continue;
    }
    return false;
  }
  return true;
}

// Leaves the game's mode: the screen and the terminal's mode as they were, within `deadline`.
// Safe in a signal handler.
void leaveGameMode(std::int64_t deadline) {
  if (screenTaken) {
    screenTaken = 0;
    writeBefore(terminalOut, giveBackBytes, giveBackLength, deadline);
  }
  if (modeSaved) {
    // Now, not after the output drains: a terminal that reads nothing would hold it forever.
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  }
}

// Gives the terminal back for good; safe in a signal handler.
void giveBack(std::int64_t deadline) {
  leaveGameMode(deadline);
  modeSaved = 0;
  if (savedStderr >= 0) {
    // What standard error got while the game had the screen, now that it can be read.
    dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    savedStderr = -1;
    if (lseek(heldStderr, 0, SEEK_SET) == 0) {
      // On the game's terminal through the non-blocking descriptor, so that a terminal that
      // reads nothing cannot hold the end up.
      const int fd = stderrIsTheTerminal ? terminalOut : STDERR_FILENO;
      const std::int64_t until = stderrIsTheTerminal ? monotonicNanos() + 200'000'000 : INT64_MAX;
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(heldStderr, buffer, sizeof buffer)) > 0) {
        if (!writeBefore(fd, buffer, static_cast<std::size_t>(got), until)) break;
      }
    }
    ::close(heldStderr);
    heldStderr = -1;
  }
}

void notify(unsigned what) {
  arrived.fetch_or(what);
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  errno = saved;
  requestHostCall();  // the next checkpoint looks
}

void onResize(int) {
  notify(kResized);
}

void onEnd(int signalNumber) {
  int none = 0;
  endSignalNumber.compare_exchange_strong(none, signalNumber);
  notify(kEndAsked);
}

// Stopped from outside (SIGTSTP): the game's thread gives the terminal back and stops.
void onStop(int) {
  notify(kStopAsked);
}

// Going on after a stop the program could not see (SIGSTOP), in the foreground or not.
void onContinue(int) {
  notify(kContinued);
}

void onFatal(int signalNumber) {
  giveBack(monotonicNanos() + TerminalSession::kGiveBackNanos);
  // Then whatever would have happened: the earlier handler (a sanitizer's report) or the
  // default action, a core dump.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signalNumber) sigaction(signalNumber, &previousFatal[i], nullptr);
  }
  raise(signalNumber);
}

void install(int signalNumber, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, previous);
}

void copySequence(const std::string& from, char* to, std::size_t capacity, std::size_t& length) {
  length = std::min(from.size(), capacity);
  std::memcpy(to, from.data(), length);
}

// The parent, process group and session of `pid` from /proc; false where it cannot be read.
bool processIds(pid_t pid, pid_t& parent, pid_t& group, pid_t& session) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "r");
  if (!file) return false;
  char line[1024];
  const bool got = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!got) return false;
  const char* after = std::strrchr(line, ')');  // the name may hold anything
  int p = 0, g = 0, s = 0;
  if (!after || std::sscanf(after + 1, " %*c %d %d %d", &p, &g, &s) != 3) return false;
  parent = p;
  group = g;
  session = s;
  return true;
}

}  // namespace

bool processGroupCanStop() {
  const pid_t self = getpid(), group = getpgrp(), session = getsid(0);
  if (session == self) return false;  // a session leader has no job-control shell above it
  pid_t pid = getppid();
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    pid_t parent = 0, itsGroup = 0, itsSession = 0;
    if (!processIds(pid, parent, itsGroup, itsSession)) return false;
    if (itsGroup != group) return itsSession == session;
    pid = parent;
  }
  return false;
}

bool TerminalSession::open(const TerminalProfile& profile, std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "the terminal front end needs a terminal on standard input and output";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) {
    error = std::string("cannot read the terminal's mode: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  // Output through a descriptor of its own, so that O_NONBLOCK does not reach the shell's.
  terminalOut = -1;
  outputOwned = false;
  if (const char* name = ttyname(STDOUT_FILENO)) {
    terminalOut = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    outputOwned = terminalOut >= 0;
  }
  if (terminalOut < 0) terminalOut = STDOUT_FILENO;  // blocking, as a last resort
  queue_.setFd(terminalOut);
  copySequence(profile.enter, takeOver, sizeof takeOver, takeOverLength);
  copySequence(profile.leave, giveBackBytes, sizeof giveBackBytes, giveBackLength);
  arrived = 0;
  endSignalNumber = 0;

  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    install(kFatalSignals[i], onFatal, SA_NODEFER | SA_RESETHAND, &previousFatal[i]);
  }
  // Started with hang-ups ignored (nohup), the game leaves them so: only the terminal itself
  // gone ends it then.
  const bool ignoreHangUps = hangUpIgnored();
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (kEndSignals[i] == SIGHUP && ignoreHangUps) {
      sigaction(SIGHUP, nullptr, &previousEnd[i]);
      continue;
    }
    install(kEndSignals[i], onEnd, SA_RESTART, &previousEnd[i]);
  }
  install(SIGWINCH, onResize, SA_RESTART, &previousResize);
  install(SIGTSTP, onStop, SA_RESTART, &previousStop);
  install(SIGCONT, onContinue, SA_RESTART, &previousContinue);
  stoppable_ = previousStop.sa_handler != SIG_IGN && processGroupCanStop();

  termios raw = savedMode;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  rawMode = raw;
  modeSaved = 1;
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
    error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    close();
    return false;
  }

  // Standard error on the terminal would scribble over the game: hold it back until the end.
  if (isatty(STDERR_FILENO)) {
    struct stat err {
    }, out{};
    stderrIsTheTerminal = fstat(STDERR_FILENO, &err) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
                          err.st_rdev == out.st_rdev;
    heldStderr = memfd_create("vurek-stderr", MFD_CLOEXEC);
    if (heldStderr >= 0) {
      savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      if (savedStderr < 0 || dup2(heldStderr, STDERR_FILENO) < 0) {
        if (savedStderr >= 0) ::close(savedStderr);
        ::close(heldStderr);
        savedStderr = heldStderr = -1;
      }
    }
  }

  screenTaken = 1;
  open_ = true;
  write(std::string(takeOver, takeOverLength));
  return true;
}

void TerminalSession::close() {
  if (!open_ && !modeSaved && !screenTaken) return;
  open_ = false;
  const std::int64_t deadline = monotonicNanos() + kGiveBackNanos;
  // What is still on its way first, then the way back, both within the deadline.
  while (!queue_.empty() && !queue_.hungUp() && monotonicNanos() < deadline) {
    queue_.flush(monotonicNanos());
    if (queue_.empty()) break;
    pollfd wait{terminalOut, POLLOUT, 0};
    poll(&wait, 1, static_cast<int>((deadline - monotonicNanos() + 999'999) / 1'000'000));
  }
  queue_.drop();
  giveBack(deadline);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
  }
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &previousEnd[i], nullptr);
  }
  sigaction(SIGWINCH, &previousResize, nullptr);
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
  for (int& fd : signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (outputOwned) ::close(terminalOut);
  terminalOut = -1;
  outputOwned = false;
  queue_.setFd(-1);
}

bool TerminalSession::inForeground() const {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void TerminalSession::takeBack() {
  if (!open_ || !inForeground()) return;
  queue_.drop();  // the picture is drawn anew
  tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
  screenTaken = 1;
  write(std::string(takeOver, takeOverLength));
}

void TerminalSession::stopInBackground() {
  if (!open_ || !stoppable_ || inForeground()) return;
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction before {};
  sigaction(SIGTTIN, &stop, &before);
  sigset_t only, mask;
  sigemptyset(&only);
  sigaddset(&only, SIGTTIN);
  sigprocmask(SIG_UNBLOCK, &only, &mask);
  raise(SIGTTIN);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGTTIN, &before, nullptr);
}

bool TerminalSession::suspend() {
  if (!open_) return false;
  const std::int64_t deadline = monotonicNanos() + kGiveBackNanos;
  queue_.drop();  // the picture is drawn anew afterwards
  leaveGameMode(deadline);
  // Stopped as the shell expects of a job that stops itself, until it is continued.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, &before);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // Going on: the terminal is the game's again (at once: a terminal that reads nothing would
  // hold a drain up), unless the shell continued it in the background ("bg").
  if (!inForeground()) return false;
  tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
  screenTaken = 1;
  write(std::string(takeOver, takeOverLength));
  return true;
}

void TerminalSession::size(int& rows, int& columns) const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  } else {
    rows = 25;
    columns = 80;
  }
}

int TerminalSession::signalFd() const {
  return signalPipe[0];
}

unsigned TerminalSession::takeSignals() {
  char drain[64];
  while (::read(signalPipe[0], drain, sizeof drain) > 0) {
  }
  return arrived.exchange(0);
}

int TerminalSession::endSignal() const {
  return endSignalNumber.load();
}

bool TerminalSession::write(const std::string& bytes) {
  return write(bytes, monotonicNanos());
}

bool TerminalSession::write(const std::string& bytes, std::int64_t nowNanos) {
  return queue_.send(bytes, nowNanos);
}

bool TerminalSession::flush() {
  return queue_.flush(monotonicNanos());
}

}  // namespace vurek
