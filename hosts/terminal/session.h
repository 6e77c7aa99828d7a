#pragma once
// The terminal taken over for the game and given back: raw mode, the alternate screen, a hidden
// cursor, the application keypad; standard error held back while the game has the screen; and
// the signals that must give the terminal back or that the game watches.
#include <cstdint>
#include <string>

namespace vurek {

// Signals the session has seen since it last asked, one bit each.
enum SessionSignal : unsigned {
  kResized = 1,   // SIGWINCH
  kEndAsked = 2,  // SIGTERM, SIGHUP, SIGINT, SIGQUIT: end the program the ordinary way
};

class TerminalSession {
 public:
  // Takes over standard input and output, which must be terminals; false with `error` else.
  bool open(std::string& error);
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

  // Writes everything to the terminal, retrying after interruptions; false once it cannot
  // (the terminal hung up).
  bool write(const std::string& bytes);

 private:
  bool open_ = false;
  bool hungUp_ = false;
};

}  // namespace vurek
