#pragma once
// The bytes on their way to the terminal, written without blocking: what the terminal does not
// take now waits here, and the writer learns how long the terminal has taken nothing.
#include <cstdint>
#include <string>
#include <string_view>

namespace vurek {

class OutputQueue {
 public:
  // Writes to `fd`, which should be non-blocking.
  explicit OutputQueue(int fd = -1) : fd_(fd) {}
  void setFd(int fd) { fd_ = fd; }
  int fd() const { return fd_; }

  // Adds `bytes` after what waits and sends as much as the terminal takes; false once the
  // terminal is gone (hung up), when nothing more will be sent.
  bool send(std::string_view bytes, std::int64_t nowNanos);
  // Sends as much of what waits as the terminal takes.
  bool flush(std::int64_t nowNanos);
  bool empty() const { return at_ >= pending_.size(); }
  std::size_t pendingBytes() const { return pending_.size() - at_; }
  // When a byte was last taken, or the queue last became non-empty.
  std::int64_t lastProgress() const { return lastProgress_; }
  bool hungUp() const { return hungUp_; }
  // Forgets what waits (the terminal will be given back without it).
  void drop();

 private:
  int fd_;
  std::string pending_;
  std::size_t at_ = 0;
  std::int64_t lastProgress_ = 0;
  bool hungUp_ = false;
};

}  // namespace vurek
