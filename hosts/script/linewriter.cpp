#include "hosts/script/linewriter.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vurek {

LineWriter::LineWriter(int fd, int folderFd, std::string name)
    : fd_(fd), folderFd_(folderFd), name_(std::move(name)), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
  std::string ignored;
  close(ignored);
}

void LineWriter::push(const std::string& line) {
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    if (closing_) return;
    first = pending_.empty();
    pending_ += line;
    pending_ += '\n';
  }
  if (first) wake_.notify_one();
}

void LineWriter::write(const std::string& bytes) {
  std::size_t at = 0;
  while (error_ == 0 && at < bytes.size()) {
    const ssize_t wrote = ::write(fd_, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? errno : EIO;
      break;
    }
    at += static_cast<std::size_t>(wrote);
  }
}

void LineWriter::run() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "vurek-keep");  // for the measurements
#endif
  std::unique_lock lock(mutex_);
  for (;;) {
    // Asleep while nothing comes (a game waiting for a key pushes nothing); once a line has
    // come, what else comes within 200 ms goes with it.
    wake_.wait(lock, [this] { return closing_ || !pending_.empty(); });
    wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return closing_; });
    std::string bytes;
    bytes.swap(pending_);
    const bool last = closing_;
    lock.unlock();
    if (error_ == 0 && !bytes.empty()) {
      write(bytes);
      if (error_ != 0 && folderFd_ == kKeepOnFailure) {
        // What it held stays: the game in it can go on again from there.
        std::fprintf(stderr, "vurek: the rest of this run is not kept: cannot write %s: %s\n",
                     name_.c_str(), std::strerror(error_));
      } else if (error_ != 0) {
        // Not kept: what is there would end without its end line, as a run cut short.
        ::unlinkat(folderFd_, name_.c_str(), 0);
        std::fprintf(stderr, "vurek: this run is not kept: cannot write %s: %s\n", name_.c_str(),
                     std::strerror(error_));
      }
    }
    lock.lock();
    if (last && pending_.empty()) return;
  }
}

bool LineWriter::close(std::string& why) {
  if (closed_) return error_ == 0;
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  thread_.join();
  closed_ = true;
  if (error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) error_ = errno;
  ::close(fd_);
  if (error_ == 0) return true;
  why = std::strerror(error_);
  return false;
}

}  // namespace vurek
