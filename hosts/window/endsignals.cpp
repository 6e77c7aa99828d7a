/*
 * Turns process signals into calls of a callback on a dedicated thread. The constructor blocks the
 * set, start() opens a signalfd for it and an eventfd for stopping, and the thread polls both
 * until stop() writes to the eventfd and joins it. The destructor drains what is still pending
 * before it restores the old mask.
 */
#include "hosts/window/endsignals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "hosts/realtime/common.h"

namespace vurek {

namespace {

// The signals waited for. SIGHUP, where the program was started with it ignored (nohup), stays
// out: blocked, it would be queued and taken all the same.
sigset_t endSignalSet() {
  // Asked once, so that blocking, reading and draining all use the same set.
  static const bool hangUpsIgnored = hangUpIgnored();
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    if (number != SIGHUP || !hangUpsIgnored) sigaddset(&set, number);
  }
  return set;
}

}  // namespace

EndSignals::EndSignals() {
  const sigset_t set = endSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, &before_);
}

bool EndSignals::start(std::function<void(int)> arrived) {
  arrived_ = std::move(arrived);
  const sigset_t set = endSignalSet();
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signalFd_ < 0 || stopFd_ < 0) return false;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "vurek-signals");
    pollfd watched[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      signalfd_siginfo info;
      // Empties the non-blocking descriptor before the stop check, so signals already pending when
      // the stop wakes the thread are still taken.
      while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        take(static_cast<int>(info.ssi_signo));
      }
      if (watched[1].revents != 0) return;
    }
  });
  return true;
}

void EndSignals::take(int number) {
  int none = 0;
  // Succeeds only while first_ is 0: SIGINT (2) followed by SIGTERM (15) leaves 2, though arrived_
  // runs for both.
  first_.compare_exchange_strong(none, number);
  if (arrived_) arrived_(number);
}

void EndSignals::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  // Closed only after the join, since the thread polls both; the -1 lets the destructor call
  // stop() again.
  if (signalFd_ >= 0) close(signalFd_);
  if (stopFd_ >= 0) close(stopFd_);
  signalFd_ = stopFd_ = -1;
}

EndSignals::~EndSignals() {
  stop();
  // What came since is taken here, so that unblocking raises nothing.
  const sigset_t set = endSignalSet();
  const timespec now{};
  while (sigtimedwait(&set, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace vurek
