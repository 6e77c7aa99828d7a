// Writing a new record: the one line the game writes, the replacement of the file through a
// temporary file, and the failures that must leave the old record exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/ending.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "game/game.h"
#include "game/record.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::RecordFolder;

const std::string kOldRecord = "\"XYZ\",5\r\n";

void writeAbc7() {
  writeRecordFile("ABC", 7);
}

TEST(RecordLine, IsTheQuotedNameTheFileFormOfTheScoreAndCrLf) {
  EXPECT_EQ(recordLine("ABC", 7), "\x22\x41\x42\x43\x22\x2C\x37\x0D\x0A");
  EXPECT_EQ(recordLine("", 7), "\"\",7\r\n");
  EXPECT_EQ(recordLine("AB, CD", 0), "\"AB, CD\",0\r\n");
  EXPECT_EQ(recordLine("X", -3), "\"X\",-3\r\n");
  EXPECT_EQ(recordLine("X", 1234567), "\"X\",1234567\r\n");
  // A double quote after the first character: the name has no comma, so it goes bare.
  EXPECT_EQ(recordLine("AB\"C", 7), "AB\"C,7\r\n");
  EXPECT_EQ(recordLine("A\" \" ", 7), "A\" \" ,7\r\n");
  // Names the entry never gives and that neither form holds: quotes become apostrophes.
  EXPECT_EQ(recordLine("A\"B,C", 7), "\"A'B,C\",7\r\n");
  EXPECT_EQ(recordLine("\"AB", 7), "\"'AB\",7\r\n");
}

class RecordWriter : public RecordFolder {};

TEST_F(RecordWriter, ReplacesTheFileWithOneLineInThreeSteps) {
  writeBytes("vurek.ini", "\"A\",1\r\n\"B\",2\r\n");
  ::chmod("vurek.ini", 0640);
  static std::uint64_t steps;
  EXPECT_EQ(testing::runOnConsole([] {
              const std::uint64_t before = checkpointsPassed();
              writeAbc7();
              steps = checkpointsPassed() - before;
            }),
            0);
  EXPECT_EQ(steps, 3u);
  EXPECT_EQ(readBytes("vurek.ini"), "\"ABC\",7\r\n");
  EXPECT_EQ(std::filesystem::status("vurek.ini").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
}

TEST_F(RecordWriter, CreatesTheFileWhenItHasGone) {
  EXPECT_EQ(testing::runOnConsole(writeAbc7), 0);
  EXPECT_EQ(readBytes("vurek.ini"), "\"ABC\",7\r\n");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
}

// A record file that cannot be replaced: the save stops with access refused, and what stands
// under the name stays as it was.
TEST_F(RecordWriter, AFileThatCannotBeReplacedRefusesAccessAndStaysAsItWas) {
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "a read-only file" : "a folder");
    std::filesystem::remove_all("vurek.ini");
    if (readOnly) {
      writeBytes("vurek.ini", kOldRecord);
      ::chmod("vurek.ini", 0444);
    } else {
      std::filesystem::create_directory("vurek.ini");
    }
    EXPECT_EQ(testing::runOnConsole(writeAbc7), kErrorAccessRefused);
    EXPECT_EQ(lastErrorReport(), "Error 75  at pgm-ctr: 2040 ");
    if (readOnly) {
      EXPECT_EQ(readBytes("vurek.ini"), kOldRecord);
    }
    EXPECT_EQ(std::filesystem::is_directory("vurek.ini"), !readOnly);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
  }
}

// Another program saving in the same folder may have the same process id (in another PID
// namespace): its temporary file is none of this one's business.
TEST_F(RecordWriter, AnotherProgramsTemporaryFileIsLeftAlone) {
  const std::string theirs = "vurek.ini." + std::to_string(::getpid()) + ".new";
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    allowUnnamedTemporaryFiles(unnamed);
    writeBytes("vurek.ini", kOldRecord);
    writeBytes(theirs, "\"Theirs\",9\r\n");
    EXPECT_EQ(testing::runOnConsole(writeAbc7), 0);
    EXPECT_EQ(readBytes("vurek.ini"), "\"ABC\",7\r\n");
    EXPECT_EQ(readBytes(theirs), "\"Theirs\",9\r\n");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"vurek.ini", theirs}));
  }
  allowUnnamedTemporaryFiles(true);
}

// Runs the writer in a child process whose files may grow to `limit` bytes at most, with the
// signal of a too-large file ignored, as on a disk that is full; returns the child's status.
int writeWithFileSizeLimit(rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(100);
    ::_exit(testing::runOnConsole(writeAbc7));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RecordWriter, AFullDiskStopsWithDiskFullAndTheOldFileStaysAsItWas) {
  for (const rlim_t limit : {rlim_t{0}, rlim_t{4}, rlim_t{8}}) {
    SCOPED_TRACE(limit);
    writeBytes("vurek.ini", kOldRecord);
    EXPECT_EQ(writeWithFileSizeLimit(limit), kErrorDiskFull);
    EXPECT_EQ(readBytes("vurek.ini"), kOldRecord);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
  }
  EXPECT_EQ(writeWithFileSizeLimit(9), 0);  // exactly room for the line
  EXPECT_EQ(readBytes("vurek.ini"), "\"ABC\",7\r\n");
}

// The run ends half-way through the save, before the write or before the close: by the
// program's own ending (F10 pressed at that checkpoint, armed to end the program), or by the
// host leaving with an exception of its own at that checkpoint, as the script driver does when
// a script is cut short. The old file stays, nothing is left beside it, and no host stays.
struct HostLeaves {};
std::uint64_t stopAtStep = 0;

TEST_F(RecordWriter, EndingHalfWayLeavesTheOldFileAndNoHost) {
  for (const bool byF10 : {true, false}) {
    for (const bool unnamed : {true, false}) {
      for (const std::uint64_t writerStep : {2u, 3u}) {  // before the write, before the close
        SCOPED_TRACE(std::string(byF10 ? "F10" : "the host leaves") + ", " +
                     (unnamed ? "unnamed" : "named") + " temporary file, step " +
                     std::to_string(writerStep));
        allowUnnamedTemporaryFiles(unnamed);
        writeBytes("vurek.ini", kOldRecord);
        stopAtStep = writerStep;
        testing::TestHost host;
        if (byF10) {
          host.onCheckpoint = [] { keyboardPress(kScanF10, 0); };
          EXPECT_EQ(runProgram(host,
                               [] {
                                 enableKeyTrap(kKeyF10);
                                 setKeyHandler(kKeyF10, [] { endProgram(0); });
                                 stopAtCheckpoint(checkpointsPassed() + stopAtStep);
                                 writeAbc7();
                                 ADD_FAILURE() << "the writer went on after F10";
                               }),
                    0);
        } else {
          host.onCheckpoint = [] { throw HostLeaves{}; };
          EXPECT_THROW(runProgram(host,
                                  [] {
                                    stopAtCheckpoint(checkpointsPassed() + stopAtStep);
                                    writeAbc7();
                                  }),
                       HostLeaves);
        }
        EXPECT_EQ(readBytes("vurek.ini"), kOldRecord);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"vurek.ini"});
        EXPECT_EQ(openFileCount(), 0);
        EXPECT_NE(&vurek::host(), &host);
      }
    }
  }
  allowUnnamedTemporaryFiles(true);
}

}  // namespace
}  // namespace vurek
