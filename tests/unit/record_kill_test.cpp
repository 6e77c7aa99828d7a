// SIGTERM, SIGINT or SIGHUP in the middle of saving records: the record file holds one whole
// record, the old one or the new one, and no temporary file is left, with and without temporary
// files that have no name. (bench/kill_during_save.py runs a few hundred such trials on the
// program itself.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "console/ending.h"
#include "console/files.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "game/game.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

const std::string kShortRecord = "\"A\",1\r\n";  // the record before the saves
const std::regex kSavedRecord("\"(Somebody Else|A)\",[0-9]+\r\n");

int readySignal = -1;  // the child writes one byte here once its first save is done

// Saves records over and over, a long one and a short one in turn, each better than the last.
void saveForever() {
  for (long round = 0;; ++round) {
    const float score = static_cast<float>(round + 2);
    if (round % 2 == 0) {
      writeRecordFile("Somebody Else", score);
    } else {
      writeRecordFile("A", score);
    }
    if (round == 0) {
      (void)::write(readySignal, "r", 1);
      ::close(readySignal);
    }
  }
}

class RecordKill : public testing::RecordFolder {
 protected:
  // The record file holds one whole record, the old one or the new one, and nothing else is
  // left.
  void expectOneWholeRecordAndNoLeftovers() const {
    const std::string record = readBytes("vurek.ini");
    EXPECT_TRUE(record == kShortRecord || std::regex_match(record, kSavedRecord)) << record;
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
  }
};

// Waits until the child saving records through `ready` has saved once, lets it go on for a random
// moment, sends it `signal` and returns how it ended (-1 when it could not be seen).
int signalWhileSaving(pid_t child, int ready[2], int signal, std::mt19937& random) {
  ::close(ready[1]);
  char byte = 0;
  const bool saved = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  EXPECT_TRUE(saved) << "the child never saved";
  if (saved) {
    const timespec pause{0, std::uniform_int_distribution<long>(0, 3'000'000)(random)};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(child, signal);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "waitpid failed";
    return -1;
  }
  return status;
}

TEST_F(RecordKill, ASignalDuringASaveLeavesOneWholeRecordAndNoTemporaryFile) {
  std::mt19937 random(12345);
  for (const bool unnamed : {true, false}) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " temporary files, signal " +
                     std::to_string(signal) + ", trial " + std::to_string(trial));
        writeBytes("vurek.ini", kShortRecord);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
          ::close(ready[0]);
          readySignal = ready[1];
          allowUnnamedTemporaryFiles(unnamed);
          ::_exit(testing::runOnConsole(saveForever));
        }
        const int status = signalWhileSaving(child, ready, signal, random);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        expectOneWholeRecordAndNoLeftovers();
      }
    }
  }
}

// A program that catches SIGTERM itself, as the window does: the signal asks the host to end the
// program at the next checkpoint, through the ending sequence.
volatile std::sig_atomic_t endRequested = 0;

TEST_F(RecordKill, ASignalTheProgramCatchesEndsItThroughTheEndingWithoutLeftovers) {
  std::mt19937 random(54321);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    writeBytes("vurek.ini", kShortRecord);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      readySignal = ready[1];
      allowUnnamedTemporaryFiles(false);
      struct sigaction request {};
      request.sa_handler = [](int) {
        endRequested = 1;
        requestHostCall();
      };
      ::sigaction(SIGTERM, &request, nullptr);
      testing::TestHost host;
      host.onCheckpoint = [] {
        if (endRequested) endProgram(0);
      };
      ::_exit(runProgram(host, saveForever));
    }
    const int status = signalWhileSaving(child, ready, SIGTERM, random);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    expectOneWholeRecordAndNoLeftovers();
  }
}

}  // namespace
}  // namespace vurek
