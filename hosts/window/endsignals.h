#pragma once
// The signals that end the program from outside: SIGTERM, SIGINT, SIGHUP and SIGQUIT.
//
// A handler would run on whichever thread the kernel picks, and the event loop, asleep in SDL's
// wait on the X connection, would learn of it only at its next wake-up: a signal that lands on
// the game thread or the sound thread (as one does when it comes right after a SIGCONT, while
// the main thread is still stopped) is lost until some other event comes. So the signals are
// blocked in every thread and one thread of their own waits for them (signalfd) and tells the
// event loop through an event, which ends its wait wherever it is.
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace vurek {

class EndSignals {
 public:
  // Blocks the signals in the calling thread, and so in every thread started from it after
  // this: construct it before any other thread is started.
  EndSignals();
  // Gives the calling thread its signal mask back, after stop(); a signal that came after the
  // thread stopped is dropped, never raised (the program is ending then anyway).
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Starts the thread that waits; `arrived` runs on it for every signal, with its number.
  // Signals that came before are taken at once. False (with errno) when it cannot start.
  bool start(std::function<void(int)> arrived);
  // Stops the waiting thread (arrived runs no more); the signals stay blocked.
  void stop();

  // The first signal that came, or 0. Any thread.
  int first() const { return first_.load(); }

 private:
  void take(int number);

  std::atomic<int> first_{0};
  std::function<void(int)> arrived_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  sigset_t before_;
  std::thread thread_;
};

}  // namespace vurek
