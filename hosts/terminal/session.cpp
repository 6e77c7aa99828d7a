#include "hosts/terminal/session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/keyboard.h"

namespace vurek {

namespace {

// The alternate screen (saving the cursor), no line wrap, a hidden cursor, the application
// keypad, and the way back.
// Focus reports (CSI ? 1004 h) are asked for with the screen and switched off with it, on every
// way the terminal is given back.
constexpr char kTakeOver[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b=\x1b[?1004h\x1b[0m\x1b[H\x1b[2J";
constexpr char kGiveBack[] = "\x1b[?1004l\x1b[0m\x1b>\x1b[?25h\x1b[?7h\x1b[?1049l";

// What the signal handlers need, set up before they are installed.
termios savedMode;
termios rawMode;
volatile sig_atomic_t modeSaved = 0;
volatile sig_atomic_t screenTaken = 0;
int signalPipe[2] = {-1, -1};
int savedStderr = -1;  // the real standard error while it is held back
int heldStderr = -1;   // the file that holds it meanwhile
std::atomic<unsigned> arrived{0};
std::atomic<int> endSignalNumber{0};

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction previousEnd[std::size(kEndSignals)];
struct sigaction previousFatal[std::size(kFatalSignals)];
struct sigaction previousResize;
struct sigaction previousStop;
struct sigaction previousContinue;

void writeAllRaw(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Gives the terminal back; safe in a signal handler.
void giveBack() {
  if (screenTaken) {
    screenTaken = 0;
    writeAllRaw(STDOUT_FILENO, kGiveBack, sizeof kGiveBack - 1);
  }
  if (modeSaved) {
    modeSaved = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &savedMode);
  }
  if (savedStderr >= 0) {
    // What standard error got while the game had the screen, now that it can be read.
    dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    savedStderr = -1;
    if (lseek(heldStderr, 0, SEEK_SET) == 0) {
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(heldStderr, buffer, sizeof buffer)) > 0) {
        writeAllRaw(STDERR_FILENO, buffer, static_cast<std::size_t>(got));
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

// Stopped from outside (SIGTSTP): the terminal goes back to the shell while the program waits,
// and is taken again when it goes on (SIGCONT), with the picture drawn anew.
void onStop(int) {
  const int saved = errno;
  if (screenTaken) writeAllRaw(STDOUT_FILENO, kGiveBack, sizeof kGiveBack - 1);
  if (modeSaved) tcsetattr(STDIN_FILENO, TCSADRAIN, &savedMode);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  stop.sa_handler = onStop;
  sigaction(SIGTSTP, &stop, nullptr);
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  if (modeSaved) tcsetattr(STDIN_FILENO, TCSADRAIN, &rawMode);
  if (screenTaken) writeAllRaw(STDOUT_FILENO, kTakeOver, sizeof kTakeOver - 1);
  errno = saved;
  notify(kResized);  // everything drawn anew
}

void onFatal(int signalNumber) {
  giveBack();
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

}  // namespace

bool TerminalSession::open(std::string& error) {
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
  arrived = 0;
  endSignalNumber = 0;
  hungUp_ = false;

  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    install(kFatalSignals[i], onFatal, SA_NODEFER | SA_RESETHAND, &previousFatal[i]);
  }
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    install(kEndSignals[i], onEnd, SA_RESTART, &previousEnd[i]);
  }
  install(SIGWINCH, onResize, SA_RESTART, &previousResize);
  install(SIGTSTP, onStop, SA_RESTART, &previousStop);
  install(SIGCONT, onContinue, SA_RESTART, &previousContinue);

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
  write(kTakeOver);
  return true;
}

void TerminalSession::close() {
  if (!open_ && !modeSaved && !screenTaken) return;
  open_ = false;
  giveBack();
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
  if (hungUp_) return false;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      hungUp_ = true;
      return false;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace vurek
