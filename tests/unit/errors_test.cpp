/*
 * Checks how failures become error codes and how an error stop shows them. The first tests compare
 * three number-to-code tables with expected pairs. The stop tests run a small program through
 * runOnConsole, which hands back the ending status, and then read the picture kept from before the
 * ending, because the ending itself resets the display. The last tests make real failures happen
 * in a scratch folder that becomes the working directory, so that relative names reach the files
 * prepared there.
 */
#include "console/errors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "console/files.h"
#include "console/screen.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::runOnConsole;

TEST(ErrorTable, DosErrorNumbers) {
  // Pairs of a number and the code it must give. Several numbers may share a code: 2, 15 and 18
  // all give 53, and 0, 1, 6 and 32 all give 51.
  const int cases[][2] = {{2, 53},  {3, 76},  {4, 67}, {5, 75}, {8, 7},  {15, 53}, {16, 75},
                          {17, 74}, {18, 53}, {0, 51}, {1, 51}, {6, 51}, {32, 51}};
  for (const auto& c : cases) EXPECT_EQ(errorCodeForDosError(c[0]), c[1]) << c[0];
}

TEST(ErrorTable, CriticalErrorNumbers) {
  const int cases[][2] = {{0, 70}, {1, 57}, {2, 71}, {3, 51},  {4, 72},  {5, 51},  {6, 72},
                          {7, 72}, {8, 72}, {9, 27}, {10, 72}, {11, 72}, {12, 57}, {13, 51}};
  for (const auto& c : cases) EXPECT_EQ(errorCodeForCriticalError(c[0]), c[1]) << c[0];
}

// The errno values no test here can bring about on any machine, as any user; the others are
// provoked below (FileErrors.ProvokedErrorsStopWithTheirCodeAndReport), and a full disk in the
// record writer's test.
TEST(ErrorTable, ThisSystemsFileErrors) {
  const int cases[][2] = {{ENFILE, 67},    {EPERM, 75},  {EISDIR, 75}, {ENOMEM, 7}, {EXDEV, 74},
                          {EROFS, 70},     {ENOSPC, 61}, {EDQUOT, 61}, {EIO, 57},   {ENXIO, 57},
                          {ENOMEDIUM, 71}, {EINVAL, 51}, {EBADF, 51}};
  for (const auto& c : cases) EXPECT_EQ(errorCodeForErrno(c[0]), c[1]) << c[0];
}

TEST(ErrorStop, ReportStandsOnTheNextRowInWhite) {
  ::testing::internal::CaptureStderr();
  testing::TestHost host;
  EXPECT_EQ(kErrorFileNotFound, runOnConsole(
                                    [] {
                                      setScreenMode(9);
                                      setColours(7, 0);
                                      clearScreen();
                                      stopWithError(53, kAtOpenRecordFile);
                                    },
                                    host));
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(host.endingStatus, 53);
  const Display& shown = displayBeforeEnding();
  // The report starts with a line end, so from row 1 it lands on row 2 and row 1 stays unwritten.
  // rowText counts rows from 1 but cells from 0: cells[1][0] is the first character of this same
  // row.
  EXPECT_EQ(rowText(shown, 2).substr(0, 26), "Error 53  at pgm-ctr: 2010");
  EXPECT_EQ(shown.cells[1][0].foreground, 15);
  EXPECT_FALSE(shown.cells[0][0].written);
  // The start mode wiped the picture; the report went to standard error too.
  EXPECT_FALSE(display().graphics);
  EXPECT_EQ(stderrText, "Error 53  at pgm-ctr: 2010 \n");
}

TEST(ErrorStop, ReportWrapsWithoutTheFittingRule) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kErrorPastEndOfData, runOnConsole([] {
              setScreenMode(9);
              moveCursor(10, 70);
              writeText("x");
              // The line end moves to row 11; the report starts at column 1 there.
              stopWithError(62, kAtReadRecordFile);
            }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(displayBeforeEnding().cells[10][0].byte, 'E');
}

// The folder's name holds the process id and the test's name, so that tests running side by side
// do not share files. Standard error is captured from SetUp to TearDown; the capture must be ended
// there, as googletest allows one at a time.
class FileErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vurek-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    std::filesystem::current_path(previous_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_, previous_;
};

// The program given to runOnConsole takes no arguments, so the name to open reaches it through
// this variable, which must be set before the run.
std::string openedName;
void openTheName() {
  openFileForReading(openedName.c_str(), kAtOpenRecordFile);
}

// openTheName in a child that has no file descriptor to spare; the child's status.
int openWithNoDescriptorLeft() {
  const pid_t child = ::fork();
  if (child == 0) {
    // open gives the lowest free number, which is then used as the limit. If 0 to 4 are taken, it
    // gives 5, and a limit of 5 allows numbers up to 4, so the next open fails. The limit is
    // lowered in a child because it holds for the whole process.
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ::close(lowestFree);
    const rlimit files{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(100);
    ::_exit(runOnConsole(openTheName));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit status lies between 0 and 255, so -1 for a child that was killed cannot be taken for a
  // code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each failure brought about for real: the error stop's code and, where the run is this
// process's, its report as the player reads it.
TEST_F(FileErrors, ProvokedErrorsStopWithTheirCodeAndReport) {
  std::filesystem::create_directory("folder");
  std::FILE* file = std::fopen("plain", "w");
  std::fclose(file);
  struct Case {
    const char* what;
    std::string name;
    int code;
  };
  // The path through a file fails with ENOTDIR and the 300-character name with ENAMETOOLONG; both
  // must give the same code as a missing folder would.
  const Case cases[] = {
      {"a missing file", "missing", kErrorFileNotFound},
      {"a folder", "folder", kErrorAccessRefused},
      {"a path through a file", "plain/vurek.ini", kErrorPathNotFound},
      {"a name too long", std::string(300, 'n'), kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openedName = c.name;
    EXPECT_EQ(runOnConsole(openTheName), c.code);
    EXPECT_EQ(lastErrorReport(), "Error " + std::to_string(c.code) + "  at pgm-ctr: 2010 ");
  }
  openedName = "plain";
  EXPECT_EQ(openWithNoDescriptorLeft(), kErrorTooManyFiles) << "no descriptor left";
}

// The program returns without closing its file, so the count falls from 1 to 0 through the ending
// alone.
TEST_F(FileErrors, TheEndingClosesOpenFiles) {
  std::FILE* file = std::fopen("vurek.ini", "w");
  std::fclose(file);
  EXPECT_EQ(0, runOnConsole([] {
              openFileForReading("vurek.ini", kAtOpenRecordFile);
              EXPECT_EQ(openFileCount(), 1);
            }));
  EXPECT_EQ(openFileCount(), 0);
}

}  // namespace
}  // namespace vurek
