// The record file bound to a descriptor, as the installed game plays on the machine's shared
// table: read and saved through the descriptor alone, even once the file has no name left and a
// file of the same name stands in the current folder; the better of two records saved at once
// stays; a kill at any moment of saving leaves the old record or the new one. Each game runs in
// a child process of its own, as the binding lasts for the whole run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "console/files.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

const std::string kTableRecord = "\"Table\",4\r\n";
const std::string kFolderRecord = "\"Folder\",1\r\n";

// What the child does with the bound file; its exit status tells the parent how it went.
struct Player {
  int table = -1;
  float score = 0;
  int go = -1;     // one byte lets the game save (-1: at once)
  int ready = -1;  // one byte once the record has been read (or, saving for ever, saved once)
};
Player player;

constexpr int kReadWrongRecord = 91;

void readThenSave() {
  openRecordFile();
  readRecordLines();
  closeRecordFile();
  if (recordHolder != "Table" && recordHolder.rfind("P", 0) != 0) ::_exit(kReadWrongRecord);
  if (player.ready >= 0) (void)::write(player.ready, "r", 1);
  char byte = 0;
  if (player.go >= 0) (void)::read(player.go, &byte, 1);
  std::string name(1, 'P');
  name.append(std::to_string(static_cast<int>(player.score)));
  writeRecordFile(name, player.score);
}

void saveForever() {
  for (long round = 0;; ++round) {
    writeRecordFile(round % 2 == 0 ? "Somebody Else" : "A", static_cast<float>(round + 10));
    if (round == 0) (void)::write(player.ready, "r", 1);
  }
}

pid_t startPlayer(const std::string& table, void (*program)(), float score, int go, int ready) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    const int descriptor = ::open(table.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) ::_exit(92);
    bindFileToDescriptor(kRecordFileName, descriptor, table);
    player = {descriptor, score, go, ready};
    ::_exit(testing::runOnConsole(program));
  }
  return child;
}

int statusOf(pid_t child) {
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

class RecordBound : public testing::RecordFolder {
 protected:
  void SetUp() override {
    RecordFolder::SetUp();
    std::filesystem::create_directory("table");
    writeBytes(table_, kTableRecord);
    writeBytes("vurek.ini", kFolderRecord);
  }
  const std::string table_ = "table/vurek.ini";
};

// The game reads the table and saves its better record there, not in the current folder's file,
// and makes no file beside either; the table need not even have a name: it is never opened by
// one.
TEST_F(RecordBound, ReadAndSavedThroughTheDescriptorAloneWithoutAName) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "the table has its name" : "the table's name is gone");
    writeBytes(table_, kTableRecord);
    const int kept = ::open(table_.c_str(), O_RDONLY | O_CLOEXEC);  // to read it without a name
    ASSERT_GE(kept, 0);
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = startPlayer(table_, readThenSave, 9, go[0], ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    if (!named) std::filesystem::remove(table_);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    const int status = statusOf(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    char bytes[64] = {};
    const ssize_t got = ::pread(kept, bytes, sizeof bytes, 0);
    EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), "\"P9\",9\r\n");
    EXPECT_EQ(readBytes("vurek.ini"), kFolderRecord);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"table", "vurek.ini"}));
    const auto entries = std::distance(std::filesystem::directory_iterator("table"),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, named ? 1 : 0);
    for (const int fd : {kept, go[0], go[1], ready[0], ready[1]}) ::close(fd);
  }
}

// Two games read the table, then save at the same moment, many rounds, in either order: the
// table holds exactly the better one's line; a worse score than the table's is never saved.
TEST_F(RecordBound, GamesSavingAtOnceLeaveTheBetterRecord) {
  std::mt19937 random(29);
  int lost = 0;
  const int rounds = 40;
  for (int round = 0; round < rounds; ++round) {
    writeBytes(table_, kTableRecord);
    std::vector<float> scores{static_cast<float>(5 + round % 7), 30, 2};
    std::shuffle(scores.begin(), scores.end(), random);
    std::vector<pid_t> children;
    std::vector<int> goes;
    for (const float score : scores) {
      int go[2], ready[2];
      ASSERT_EQ(::pipe(go), 0);
      ASSERT_EQ(::pipe(ready), 0);
      children.push_back(startPlayer(table_, readThenSave, score, go[0], ready[1]));
      ::close(go[0]);
      ::close(ready[1]);
      char byte = 0;
      EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "a game did not read the table";
      ::close(ready[0]);
      goes.push_back(go[1]);
    }
    for (const int go : goes) {
      EXPECT_EQ(::write(go, "g", 1), 1);
      ::close(go);
    }
    for (const pid_t child : children) {
      const int status = statusOf(child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    lost += readBytes(table_) != "\"P30\",30\r\n";
  }
  EXPECT_EQ(lost, 0) << lost << " of " << rounds << " rounds lost the better record";
  EXPECT_EQ(readBytes("vurek.ini"), kFolderRecord);
}

// Killed at a random moment while it saves record after record: the table reads as one whole
// record, the old one or a new one (a new line may still have the end-of-text byte and the old
// line's rest after it, which the reader never reaches), and nothing is left beside it.
TEST_F(RecordBound, AKillWhileSavingLeavesOneWholeRecord) {
  const std::regex whole("(\"Table\",4\r\n)|(\"(Somebody Else|A)\",[0-9]+\r\n(\x1A[^\x1A]*)?)");
  std::mt19937 random(2929);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    writeBytes(table_, kTableRecord);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = startPlayer(table_, saveForever, 0, -1, ready[1]);
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the game never saved";
    ::close(ready[0]);
    const timespec pause{0, std::uniform_int_distribution<long>(0, 2'000'000)(random)};
    ::nanosleep(&pause, nullptr);
    ::kill(child, SIGKILL);
    const int status = statusOf(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const std::string record = readBytes(table_);
    EXPECT_TRUE(std::regex_match(record, whole)) << record;
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"table", "vurek.ini"}));
  }
}

// A file size limit below the new line, or another program's flock() lock held for more than the
// second a save waits, stops the game before a byte of the table is written.
void saveAtOnce() {
  writeRecordFile("Limited", 99);
}

TEST_F(RecordBound, ASizeLimitOrAnotherProgramsLockLeavesTheTableAsItWas) {
  for (const bool limited : {true, false}) {
    SCOPED_TRACE(limited ? "a file size limit of 5 bytes" : "another program's flock() lock");
    writeBytes(table_, kTableRecord);
    const int held = ::open(table_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    if (!limited) {
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
      if (limited) {
        const rlimit limit{5, 5};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::alarm(20);
      const int descriptor = ::open(table_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      bindFileToDescriptor(kRecordFileName, descriptor, table_);
      ::_exit(testing::runOnConsole(saveAtOnce));
    }
    const int status = statusOf(child);
    ::close(held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (limited ? 61 : 75))
        << "status " << status;
    EXPECT_EQ(readBytes(table_), kTableRecord);
  }
}

}  // namespace
}  // namespace vurek
