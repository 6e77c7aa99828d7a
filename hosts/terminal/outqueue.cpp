/*
 * Unsent bytes sit in one string with an offset: send() appends, flush() writes from the offset
 * until nothing is left or the descriptor would block.
 */
#include "hosts/terminal/outqueue.h"

#include <unistd.h>

#include <cerrno>

namespace vurek {

bool OutputQueue::send(std::string_view bytes, std::int64_t nowNanos) {
  if (hungUp_) return false;
  if (bytes.empty()) return flush(nowNanos);
  // Bytes added behind a stalled write leave the clock alone, so they cannot hide the stall.
  if (empty()) {
    pending_.clear();
    at_ = 0;
    lastProgress_ = nowNanos;  // the wait for the terminal starts now
  }
  pending_.append(bytes);
  return flush(nowNanos);
}

bool OutputQueue::flush(std::int64_t nowNanos) {
  if (hungUp_) return false;
  while (!empty()) {
    const ssize_t written = ::write(fd_, pending_.data() + at_, pending_.size() - at_);
    if (written > 0) {
      at_ += static_cast<std::size_t>(written);
      lastProgress_ = nowNanos;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // later
    // Any other error, or a write of 0, is final: setFd() does not clear this either.
    hungUp_ = true;
    drop();
    return false;
  }
  pending_.clear();
  at_ = 0;
  return true;
}

void OutputQueue::drop() {
  pending_.clear();
  at_ = 0;
}

}  // namespace vurek
