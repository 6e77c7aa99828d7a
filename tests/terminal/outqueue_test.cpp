#include "hosts/terminal/outqueue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace vurek {
namespace {

// A pipe with a small buffer stands for a terminal whose reader has stopped.
struct StoppedReader {
  int fds[2] = {-1, -1};
  StoppedReader() {
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
  }
  ~StoppedReader() {
    for (const int fd : fds)
      if (fd >= 0) close(fd);
  }
  std::string readAll() {
    std::string got;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    return got;
  }
};

TEST(OutputQueue, KeepsWhatTheTerminalDoesNotTakeAndSendsItInOrderLater) {
  StoppedReader pipe;
  OutputQueue queue(pipe.fds[1]);
  const std::string first(10000, 'a'), second(3000, 'b');
  EXPECT_TRUE(queue.send(first, 100));  // no wait, though only 4096 bytes fit
  EXPECT_FALSE(queue.empty());
  EXPECT_EQ(queue.pendingBytes(), first.size() - 4096);
  EXPECT_EQ(queue.lastProgress(), 100);
  EXPECT_TRUE(queue.send(second, 200));  // nothing taken: the wait goes on from 100
  EXPECT_EQ(queue.lastProgress(), 100);
  std::string got = pipe.readAll();
  while (!queue.empty()) {
    EXPECT_TRUE(queue.flush(300));
    got += pipe.readAll();
  }
  EXPECT_EQ(queue.lastProgress(), 300);
  EXPECT_EQ(got, first + second);
}

TEST(OutputQueue, AGoneTerminalEndsTheSending) {
  std::signal(SIGPIPE, SIG_IGN);  // a pipe says EPIPE where a terminal says EIO
  StoppedReader pipe;
  OutputQueue queue(pipe.fds[1]);
  EXPECT_TRUE(queue.send(std::string(5000, 'x'), 0));
  close(pipe.fds[0]);
  pipe.fds[0] = -1;
  EXPECT_FALSE(queue.flush(1));
  EXPECT_TRUE(queue.hungUp());
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.send("more", 2));
}

}  // namespace
}  // namespace vurek
