#pragma once
// The terminal taken over for the game and given back: raw mode, the alternate screen (or a
// cleared one), a hidden cursor, the application keypad, by the terminal's own capabilities;
// standard error held back while the game has the screen; output that never blocks; and the
// signals that must give the terminal back or that the game watches.
#include <cstdint>
#include <string>

#include "hosts/terminal/outqueue.h"
#include "hosts/terminal/terminfo.h"

namespace vurek {

// Signals the session has seen since it last asked, one bit each.
enum SessionSignal : unsigned {
  kResized = 1,    // SIGWINCH, and SIGCONT after a stop from outside: draw everything anew
  kEndAsked = 2,   // SIGTERM, SIGHUP, SIGINT, SIGQUIT: end the program the ordinary way
  kStopAsked = 4,  // SIGTSTP from outside
  kContinued = 8,  // SIGCONT: the process may have been stopped, and may be in the background
};

class TerminalSession {
 public:
  // The restore sequences are tried for at most this long when the terminal takes nothing.
  static constexpr std::int64_t kGiveBackNanos = 200'000'000;

  // Takes over standard input and output, which must be terminals; false with `error` else.
  bool open(const TerminalProfile& profile, std::string& error);
  // Gives the terminal back as it was, then writes out what standard error got meanwhile.
  void close();
  ~TerminalSession() { close(); }
  bool isOpen() const { return open_; }

  // The terminal's size in cells.
  void size(int& rows, int& columns) const;
  // The file descriptor that becomes readable when a signal of the session arrives.
  int signalFd() const;
  // The signals that arrived since the last call; the signal that asked for the end, if any.
  unsigned takeSignals();
  int endSignal() const;

  // Queues `bytes` for the terminal and sends what it takes without waiting; false once the
  // terminal has hung up. `nowNanos`: the steady clock's time (CLOCK_MONOTONIC), read by the
  // caller just before.
  bool write(const std::string& bytes);
  bool write(const std::string& bytes, std::int64_t nowNanos);
  // Sends more of what waits; false once the terminal has hung up.
  bool flush();
  // Output waiting for the terminal to read, the descriptor to poll for POLLOUT, and when the
  // terminal last took a byte (or the wait began).
  bool outputWaiting() const { return !queue_.empty(); }
  int outputFd() const { return queue_.fd(); }
  std::int64_t lastOutputProgress() const { return queue_.lastProgress(); }

  // Whether the process can be stopped for the shell (its process group is under a
  // job-control shell, and SIGTSTP was not ignored when it started).
  bool canBeStopped() const { return stoppable_; }
  // Gives the terminal back, stops the process until the shell continues it, and takes the
  // terminal again (raw mode, the alternate screen). The picture must be drawn anew.
  // Whether it took the terminal again: not where the shell continued it in the background.
  bool suspend();
  // Whether the process's group is the terminal's foreground group (the terminal may be read
  // and set up without the process being stopped).
  bool inForeground() const;
  // Takes the terminal again after something else had it (raw mode, the game's screen); only in
  // the foreground. The picture must be drawn anew.
  void takeBack();
  // In the background: stops the process as a read of the terminal would (SIGTTIN), where it
  // can be stopped, until the shell continues it.
  void stopInBackground();

 private:
  bool open_ = false;
  bool stoppable_ = false;
  OutputQueue queue_;
};

// Whether a process of this session and process group can be stopped: some ancestor outside the
// group is in the same session (the group is not orphaned), and the process does not lead the
// session.
bool processGroupCanStop();

}  // namespace vurek
