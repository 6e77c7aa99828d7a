// Games that run at once in one folder: each reads the record, waits at its name entry and saves
// when its score beats what it read. The better record always stays, byte for byte, whatever the
// order, on both ways of saving (a temporary file renamed over the record, and a hard-linked
// record rewritten in place); a save never changes what its own game read; and a game held in
// the middle of its reading keeps no other from saving, and reads the old record whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/ending.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

const std::string kOldRecord = "\"Old\",-1\r\n";

// What one racing game does, in a child process of its own.
struct Racer {
  float score = 0;
  int go = -1;     // read end of a pipe: the name entry ends when a byte comes
  int ready = -1;  // write end: one byte once the record has been read
};
Racer racer;

std::string racerName(float score) {
  std::string name(1, 'S');
  name.append(std::to_string(static_cast<int>(score)));
  return name;
}

// Exit status of a racer whose save changed what its game had read.
constexpr int kReadValuesChanged = 90;

void raceOnce() {
  openRecordFile();
  readRecordLines();
  closeRecordFile();
  const float readScore = recordScore;
  const std::string readHolder = recordHolder;
  (void)::write(racer.ready, "r", 1);
  char byte = 0;
  (void)::read(racer.go, &byte, 1);  // the name entry: until the parent lets every game go
  if (recordScore < racer.score) {
    writeRecordFile(racerName(racer.score), racer.score);
  }
  if (recordScore != readScore || recordHolder != readHolder) ::_exit(kReadValuesChanged);
}

pid_t startRacer(float score, int go, int ready[2], bool unnamed) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::alarm(20);
    racer = {score, go, ready[1]};
    allowUnnamedTemporaryFiles(unnamed);
    ::_exit(testing::runOnConsole(raceOnce));
  }
  return child;
}

class RecordRace : public testing::RecordFolder {
 protected:
  void prepare(bool inPlace) {
    std::filesystem::remove("other.ini");
    writeBytes("vurek.ini", kOldRecord);
    if (inPlace) std::filesystem::create_hard_link("vurek.ini", "other.ini");
  }

  // Runs the games with these scores: all read the record, then all save at once (or in the
  // order given, one after the other, when `inTurn`). Returns the statuses.
  std::vector<int> race(const std::vector<float>& scores, bool unnamed, bool inTurn,
                        bool removedFirst = false) {
    std::vector<pid_t> children;
    std::vector<int> goes;
    for (const float score : scores) {
      int go[2], ready[2];
      if (::pipe(go) != 0 || ::pipe(ready) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
      }
      children.push_back(startRacer(score, go[0], ready, unnamed));
      ::close(go[0]);
      ::close(ready[1]);
      char byte = 0;
      EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "a game did not read the record";
      ::close(ready[0]);
      goes.push_back(go[1]);
    }
    if (removedFirst) std::filesystem::remove("vurek.ini");  // every save creates it anew
    std::vector<int> statuses(children.size(), -1);
    for (std::size_t i = 0; i < children.size(); ++i) {
      // A byte, not the pipe's end: the later games hold copies of the earlier pipes' ends.
      EXPECT_EQ(::write(goes[i], "g", 1), 1);
      ::close(goes[i]);
      if (inTurn) ::waitpid(children[i], &statuses[i], 0);
    }
    if (!inTurn) {
      for (std::size_t i = 0; i < children.size(); ++i) ::waitpid(children[i], &statuses[i], 0);
    }
    return statuses;
  }
};

std::string bestLine(const std::vector<float>& scores) {
  const float best = *std::max_element(scores.begin(), scores.end());
  return recordLine(racerName(best), best);
}

// Two games wait at the name entry; the one with 20 saves first, the one with 3 a moment later.
TEST_F(RecordRace, ALowerScoreSavedLaterLeavesTheBetterRecord) {
  for (const bool inPlace : {false, true}) {
    for (const bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(inPlace ? "in place" : "by rename") +
                   (unnamed ? "" : ", named temporary files"));
      prepare(inPlace);
      const std::vector<int> statuses = race({20, 3}, unnamed, true);
      for (const int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(readBytes("vurek.ini"), "\"S20\",20\r\n");
      std::vector<std::string> expected{"vurek.ini"};
      if (inPlace) expected.insert(expected.begin(), "other.ini");
      EXPECT_EQ(folderEntries(), expected);
    }
  }
}

// Two and eight games with different scores save at the same moment, many rounds: the file holds
// exactly the best one's line every time. The count of rounds lost is in the message.
TEST_F(RecordRace, GamesSavingAtOnceLeaveExactlyTheBestLine) {
  std::mt19937 random(20);
  for (const bool inPlace : {false, true}) {
    for (const int games : {2, 8}) {
      const int rounds = games == 2 ? 60 : 20;
      int lost = 0;
      for (int round = 0; round < rounds; ++round) {
        std::vector<float> scores;
        for (int i = 0; i < games; ++i) scores.push_back(static_cast<float>(i * 7 + 1));
        std::shuffle(scores.begin(), scores.end(), random);
        prepare(inPlace);
        const std::vector<int> statuses = race(scores, round % 2 == 0, false);
        for (const int status : statuses) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        lost += readBytes("vurek.ini") != bestLine(scores);
        std::vector<std::string> expected{"vurek.ini"};
        if (inPlace) expected.insert(expected.begin(), "other.ini");
        EXPECT_EQ(folderEntries(), expected);
      }
      EXPECT_EQ(lost, 0) << games << " games " << (inPlace ? "in place" : "by rename") << ": "
                         << lost << " of " << rounds << " rounds lost the best record";
    }
  }
}

// The record file is gone when they save: each one creates it, and the best one stays.
TEST_F(RecordRace, GamesCreatingTheFileAtOnceLeaveExactlyTheBestLine) {
  std::mt19937 random(8);
  for (const int games : {2, 8}) {
    int lost = 0;
    for (int round = 0; round < 20; ++round) {
      std::vector<float> scores;
      for (int i = 0; i < games; ++i) scores.push_back(static_cast<float>(i * 7 + 1));
      std::shuffle(scores.begin(), scores.end(), random);
      prepare(false);
      for (const int status : race(scores, round % 2 == 0, false, true)) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      }
      lost += readBytes("vurek.ini") != bestLine(scores);
      EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
    }
    EXPECT_EQ(lost, 0) << games << " games: " << lost << " of 20 rounds lost the best record";
  }
}

// ---------------------------------------------------------------------------------------------
// A reader held between two blocks of its reading while another game saves.

// More than one 128-byte block: several record lines, the last one decides.
std::string severalLines() {
  std::string lines;
  for (int i = 0; i < 12; ++i) lines += "\"Holder " + std::to_string(i) + "\"," + "10\r\n";
  return lines + "\"Last\",5\r\n";
}

int held = -1;     // the reader waits for a byte here at its checkpoint
int reached = -1;  // and says so here
std::uint64_t holdAt = 0;

// At its checkpoint the reader says so and waits for a byte.
void holdHere() {
  (void)::write(reached, "h", 1);
  char byte = 0;
  (void)::read(held, &byte, 1);
}

// Exit statuses of the reader.
constexpr int kReadTheOldRecord = 0;
constexpr int kReadSomethingElse = 91;

void readHeld() {
  // The first block (128 bytes) holds the first lines; the checkpoint after the fifth pass is
  // before the next block is read.
  stopAtCheckpoint(checkpointsPassed() + holdAt);
  openRecordFile();
  readRecordLines();
  closeRecordFile();
  ::_exit(recordHolder == "Last" && recordScore == 5 ? kReadTheOldRecord : kReadSomethingElse);
}

void saveANewRecord() {
  writeRecordFile("New", 100);
}

// A game held in the middle of its reading (paused there, or slow) keeps nobody from saving:
// the other game's save goes through at once, with no error, and the held game still reads the
// old record whole, on both ways of saving.
TEST_F(RecordRace, AReaderHeldBetweenItsBlocksKeepsNoGameFromSaving) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "by rename");
    std::filesystem::remove("other.ini");
    writeBytes("vurek.ini", severalLines());
    if (inPlace) std::filesystem::create_hard_link("vurek.ini", "other.ini");
    int hold[2], reach[2];
    ASSERT_EQ(::pipe(hold), 0);
    ASSERT_EQ(::pipe(reach), 0);
    holdAt = 12;  // open, then five passes of two steps: the first block is read through
    const pid_t reader = ::fork();
    if (reader == 0) {
      ::alarm(20);
      held = hold[0];
      reached = reach[1];
      testing::TestHost host;
      host.onCheckpoint = holdHere;
      ::_exit(runProgram(host, readHeld));
    }
    char byte = 0;
    ASSERT_EQ(::read(reach[0], &byte, 1), 1);
    const pid_t saver = ::fork();
    if (saver == 0) {
      ::alarm(20);
      ::_exit(testing::runOnConsole(saveANewRecord));
    }
    // The reader stays held until the save is over.
    int saverStatus = 0;
    ::waitpid(saver, &saverStatus, 0);
    EXPECT_TRUE(WIFEXITED(saverStatus) && WEXITSTATUS(saverStatus) == 0) << saverStatus;
    EXPECT_EQ(readBytes("vurek.ini"), "\"New\",100\r\n");
    ASSERT_EQ(::write(hold[1], "g", 1), 1);
    ::close(hold[1]);  // every later checkpoint of the reader goes on at once
    int readerStatus = 0;
    ::waitpid(reader, &readerStatus, 0);
    EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == kReadTheOldRecord)
        << readerStatus;
    ::close(hold[0]);
    ::close(reach[0]);
    ::close(reach[1]);
    std::vector<std::string> expected{"vurek.ini"};
    if (inPlace) expected.insert(expected.begin(), "other.ini");
    EXPECT_EQ(folderEntries(), expected);
  }
}

}  // namespace
}  // namespace vurek
