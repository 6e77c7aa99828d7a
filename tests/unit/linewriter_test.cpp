// The writer thread of kept runs: every line pushed reaches the file, and the thread sleeps
// while nothing comes (a game waiting for a key must not wake anything).
#include "hosts/script/linewriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "record_support.h"

namespace vurek {
namespace {

using LineWriterFolder = testing::RecordFolder;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often this process's writer thread has gone to sleep so far.
long writerSleeps() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return -1;
  long sleeps = -1;
  while (const dirent* task = ::readdir(tasks)) {
    const std::string folder = std::string("/proc/self/task/") + task->d_name;
    std::string name = slurp(folder + "/comm");
    if (name != "vurek-keep\n") continue;
    std::istringstream status(slurp(folder + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::stol(line.substr(24));
    }
  }
  ::closedir(tasks);
  return sleeps;
}

TEST_F(LineWriterFolder, WritesEveryLineAndSleepsWhileNothingComes) {
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  const int fd = ::open("run", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  LineWriter writer(fd, folder, "run");
  writer.push("first");
  // Let the first line be written, then nothing comes for 0.6 s: three turns of the writer's
  // 200 ms, had it kept looking.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = writerSleeps();
  ASSERT_GE(before, 0) << "no writer thread";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(writerSleeps(), before) << "the writer woke with nothing to write";
  writer.push("second");
  std::string why;
  EXPECT_TRUE(writer.close(why)) << why;
  EXPECT_EQ(slurp("run"), "first\nsecond\n");
  ::close(folder);
}

}  // namespace
}  // namespace vurek
