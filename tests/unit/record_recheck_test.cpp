// What a save finds when it reads the record file again under its lock: the new line is written
// only when it still beats the record stored now (or none can be read); and the temporary files
// that killed saves left beside the record, which the save removes only when they are surely the
// game's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/numbertext.h"
#include "console/screen.h"
#include "console/witness.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

namespace fs = std::filesystem;
using testing::RecordFolder;

const std::string kNewLine = "\"ABC\",7\r\n";

void writeAbc7() {
  writeRecordFile("ABC", 7);
}

class RecordRecheck : public RecordFolder {};

TEST_F(RecordRecheck, TheNewLineIsWrittenOnlyWhenItStillBeatsTheStoredRecord) {
  struct Case {
    const char* stored;
    bool written;
  };
  const Case cases[] = {
      {"\"A\",6\r\n", true},
      {"\"A\",7\r\n", false},  // an equal score is no new record
      {"\"A\",8\r\n", false},
      {"\"A\",100\r\n\"B\",1\r\n", true},  // the last line counts
      {"\"A\",1\r\n\"B\",100\r\n", false},
      {"\"A\",8\x1A\"B\",1\r\n", false},  // the data ends at 1Ah
      {"", true},                         // no record
      {"\"A\",8\r\n\r\n", true},          // damaged: the results screen would stop with 62
      {"\"Unclosed", true},
      {"\"A\",1E39\r\n", true},  // too large: the results screen would stop with 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.stored)));
    writeBytes("vurek.ini", c.stored);
    recordScore = -5;
    recordHolder = "Read before";
    EXPECT_EQ(testing::runOnConsole(writeAbc7), 0);
    EXPECT_EQ(readBytes("vurek.ini"), c.written ? kNewLine : std::string(c.stored));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
    // What the results screen read stays: the save reads for itself.
    EXPECT_EQ(recordScore, -5);
    EXPECT_EQ(recordHolder, "Read before");
  }
}

// What a save's witness hears of whether its record was stored.
class StoredWitness final : public RunWitness {
 public:
  bool serves() const override { return false; }
  FileOutcome serve(FileCall, int, std::size_t) override { return {}; }
  void taken(const FileOutcome&) override {}
  void gameEnded(const GameResult&, bool recordStored) override { stored = recordStored; }
  bool stored = false;
};

std::string rowTwelve;

void saveAbc7AndReport() {
  writeRecordFile("ABC", 7);
  reportGameResult(1, 7, "ABC", true);
  rowTwelve = rowText(display(), 12);
}

// A save done again, after its run was cut short inside it once its line was in place, finds
// that line: the same name and score, as the file reads them. It counts as stored, and it says
// nothing and writes nothing; any other record as good is told of under the announcement.
TEST_F(RecordRecheck, ASaveThatFindsItsOwnLineCountsAsStoredAndSaysNothing) {
  struct Case {
    const char* stored;
    bool own;
  };
  const Case cases[] = {
      {"\"ABC\",7\r\n", true},   {"\"Z\",1\r\n\"ABC\",7\r\n", true},  // the last line counts
      {"ABC,7.0\r\n", true},  // read as the same name and score
      {"\"ABC\",7\x1A", true},   {"\"ABD\",7\r\n", false},           {"\"abc\",7\r\n", false},
      {"\"ABC \",7\r\n", false}, {"\"ABC\",8\r\n", false},  // better: another game of the same
                                                            // player's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.stored)));
    writeBytes("vurek.ini", c.stored);
    StoredWitness witness;
    setRunWitness(&witness);
    rowTwelve.clear();
    EXPECT_EQ(testing::runOnConsole(saveAbc7AndReport), 0);
    setRunWitness(nullptr);
    EXPECT_EQ(readBytes("vurek.ini"), std::string(c.stored));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
    EXPECT_EQ(witness.stored, c.own);
    if (c.own) {
      EXPECT_EQ(rowTwelve, std::string(80, ' '));
    } else {
      // " ПОКА ВЫ ИГРАЛИ, ..." in code page 866, from column 12.
      EXPECT_EQ(rowTwelve.substr(11, 6), std::string(" \x8F\x8E\x8A\x80 ")) << rowTwelve;
    }
  }
}

TEST(RecordLine, NoRecordLineIsLongerThanTheLongestOne) {
  const std::string longestName(kItemLimit, 'N');
  std::size_t longest = 0;
  for (int exponent = -149; exponent <= 127; ++exponent) {
    for (const float mantissa : {1.0f, 1.1f, 1.2345678f, 1.9999999f, 1.5f}) {
      for (const float sign : {1.0f, -1.0f}) {
        const float number = sign * std::ldexp(mantissa, exponent);
        if (std::isinf(number)) continue;
        longest = std::max(longest, recordLine(longestName, number).size());
      }
    }
  }
  longest = std::max(longest, recordLine(longestName, -FLT_MAX).size());
  longest = std::max(longest, recordLine(longestName, -FLT_TRUE_MIN).size());
  EXPECT_LE(longest, kLongestRecordLine);
  EXPECT_GE(longest + 2, kLongestRecordLine);  // and the bound is not loose
}

// ---------------------------------------------------------------------------------------------
// Leftovers of killed saves.

// A file that has the name of one of the game's temporary files beside vurek.ini.
const std::string kLeftover = "vurek.ini.Ab3dE6gH9k.new";

// Holds a lock on a file as a save that is still running does, in a child process, until the
// returned pipe is closed.
int lockedByAnotherSave(const std::string& name) {
  int release[2], locked[2];
  if (::pipe(release) != 0 || ::pipe(locked) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(release[1]);
    const int descriptor = ::open(name.c_str(), O_WRONLY);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool had = descriptor >= 0 && ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
    (void)::write(locked[1], had ? "l" : "-", 1);
    char byte = 0;
    (void)::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(release[0]);
  ::close(locked[1]);
  char byte = 0;
  const bool had = ::read(locked[0], &byte, 1) == 1 && byte == 'l';
  ::close(locked[0]);
  EXPECT_TRUE(had) << "could not lock " << name;
  return release[1];
}

TEST_F(RecordRecheck, ASaveRemovesOnlyTheGamesOwnLeftovers) {
  struct Case {
    const char* what;
    void (*prepare)();
    bool removed;
  };
  static const std::string staleLine = "\"Killed\",0\r\n";
  const Case cases[] = {
      {"a stale temporary file", [] { writeBytes(kLeftover, staleLine); }, true},
      {"an empty one", [] { writeBytes(kLeftover, ""); }, true},
      {"the longest line", [] { writeBytes(kLeftover, std::string(kLongestRecordLine, 'x')); },
       true},
      {"a byte bigger than that",
       [] { writeBytes(kLeftover, std::string(kLongestRecordLine + 1, 'x')); }, false},
      {"another player's",
       [] {
         writeBytes(kLeftover, staleLine);
         ASSERT_EQ(::chown(kLeftover.c_str(), 1235, 1235), 0);
       },
       false},
      {"one with a second link",
       [] {
         writeBytes("kept.ini", staleLine);
         fs::create_hard_link("kept.ini", kLeftover);
       },
       false},
      {"a symbolic link",
       [] {
         writeBytes("kept.ini", staleLine);
         fs::create_symlink("kept.ini", kLeftover);
       },
       false},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo(kLeftover.c_str(), 0600), 0); }, false},
      {"another name", [] { writeBytes("vurek.ini.Ab3dE6gH9.new", staleLine); }, false},
      {"another base", [] { writeBytes("other.ini.Ab3dE6gH9k.new", staleLine); }, false},
      {"other letters", [] { writeBytes("vurek.ini.Ab3dE6gH9-.new", staleLine); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (::geteuid() != 0 && std::string(c.what) == "another player's") continue;  // needs chown
    for (const std::string& name : folderEntries()) fs::remove(name);
    writeBytes("vurek.ini", "\"Old\",-1\r\n");
    c.prepare();
    if (HasFatalFailure()) return;
    std::vector<std::string> before = folderEntries();
    EXPECT_EQ(testing::runOnConsole(writeAbc7), 0);
    EXPECT_EQ(readBytes("vurek.ini"), kNewLine);
    if (c.removed) {
      EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
    } else {
      EXPECT_EQ(folderEntries(), before);
    }
  }
  // The temporary file of a save that is still running.
  for (const std::string& name : folderEntries()) fs::remove(name);
  writeBytes("vurek.ini", "\"Old\",-1\r\n");
  writeBytes(kLeftover, "");
  const int release = lockedByAnotherSave(kLeftover);
  EXPECT_EQ(testing::runOnConsole(writeAbc7), 0);
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"vurek.ini", kLeftover}));
  ::close(release);
  ::wait(nullptr);
}

// Another program that holds the record file locked for ever delays a game by a second, then
// the game stops with access refused, reading as saving, and the file stays as it was.
void readTheRecord() {
  openRecordFile();
  readRecordLines();
  closeRecordFile();
}

TEST_F(RecordRecheck, AFileLockedForEverRefusesAccessAfterASecond) {
  const std::string old = "\"Old\",-1\r\n";
  writeBytes("vurek.ini", old);
  const int release = lockedByAnotherSave("vurek.ini");
  EXPECT_EQ(testing::runOnConsole(readTheRecord), kErrorAccessRefused);
  EXPECT_EQ(lastErrorReport(), "Error 75  at pgm-ctr: 2010 ");
  EXPECT_NE(failureNote().find("held a lock on it for more than a second"), std::string::npos)
      << failureNote();
  clearFailureNote();
  EXPECT_EQ(testing::runOnConsole(writeAbc7), kErrorAccessRefused);
  EXPECT_EQ(lastErrorReport(), "Error 75  at pgm-ctr: 2060 ");
  EXPECT_NE(failureNote().find("held a lock on it for more than a second"), std::string::npos)
      << failureNote();
  EXPECT_EQ(readBytes("vurek.ini"), old);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
  ::close(release);
  ::wait(nullptr);
}

}  // namespace
}  // namespace vurek
