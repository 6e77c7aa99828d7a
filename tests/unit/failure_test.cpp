// A fatal error of the record file explains itself only where the front end asks for it: the
// screen and the report's line on standard error are the same either way, and the plain-words
// line comes after the report, never without one.
#include "console/failure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/screen.h"
#include "game/game.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

namespace fs = std::filesystem;

void readTheRecord() {
  openRecordFile();
  readRecordLines();
  closeRecordFile();
}

// What a run printed on standard error, and the screen it ended on.
struct Ending {
  int status;
  std::string stderrText;
  std::vector<std::string> screen;
};

Ending runCapturingStderr(void (*program)(), bool explained) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(capture), STDERR_FILENO);
  explainFailures(explained);
  Ending ending{testing::runOnConsole(program), "", {}};
  explainFailures(false);
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::rewind(capture);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) {
    ending.stderrText.append(buffer, got);
  }
  std::fclose(capture);
  for (int row = 1; row <= kScreenRows; ++row) {
    ending.screen.push_back(rowText(displayBeforeEnding(), row));
  }
  return ending;
}

struct Case {
  const char* name;
  void (*prepare)();
  int status;
  std::string report;  // the report's line, as the screen and standard error show it
  std::string says;    // words the plain-words line holds
};

class FailureNote : public testing::RecordFolder, public ::testing::WithParamInterface<Case> {};

TEST_P(FailureNote, FollowsTheReportOnlyWhereExplainedAndLeavesTheScreenAlone) {
  const Case& c = GetParam();
  c.prepare();
  const std::string path = (folder_ / "vurek.ini").string();

  const Ending plain = runCapturingStderr(readTheRecord, false);
  const Ending explained = runCapturingStderr(readTheRecord, true);

  EXPECT_EQ(plain.status, c.status);
  EXPECT_EQ(explained.status, c.status);
  EXPECT_EQ(plain.stderrText, c.report + "\n");  // the script driver's standard error
  EXPECT_EQ(explained.screen, plain.screen);
  bool reportShown = false;
  for (const std::string& row : plain.screen) reportShown |= row.find(c.report) == 0;
  EXPECT_TRUE(reportShown) << "the report is not on the screen";

  const std::string head = c.report + "\nvurek: ";
  ASSERT_EQ(explained.stderrText.rfind(head, 0), 0u) << explained.stderrText;
  const std::string line = explained.stderrText.substr(head.size());
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "more than one line: " << line;
  EXPECT_NE(line.find(path), std::string::npos) << line;
  EXPECT_NE(line.find(c.says), std::string::npos) << line;
}

void write(const char* bytes) {
  std::FILE* file = std::fopen("vurek.ini", "wb");
  std::fputs(bytes, file);
  std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    RecordFile, FailureNote,
    ::testing::Values(
        Case{"Missing", [] {}, 53, "Error 53  at pgm-ctr: 2010 ", "it does not exist"},
        Case{"DanglingLink", [] { fs::create_symlink("gone.ini", "vurek.ini"); }, 53,
             "Error 53  at pgm-ctr: 2010 ", "(a symbolic link to gone.ini): it does not exist"},
        Case{"LinkInALoop", [] { fs::create_symlink("vurek.ini", "vurek.ini"); }, 76,
             "Error 76  at pgm-ctr: 2010 ", "go round in a loop"},
        Case{"Folder", [] { fs::create_directory("vurek.ini"); }, 75, "Error 75  at pgm-ctr: 2010 ",
             "it is a folder, not a file"},
        Case{"UnendedQuote", [] { write("\"ABC,5\r\n"); }, 62, "Error 62  at pgm-ctr: 2020 ",
             "its line 1 has a name without its closing double quote"},
        Case{"ThirdLineWithoutScore", [] { write("\"A\",1\r\n\"B\",2\n\"C\""); }, 62,
             "Error 62  at pgm-ctr: 2020 ", "its line 3 has a name but no score"},
        Case{"ScoreTooLarge", [] { write("\"A\",1\r\n\"B\",1E300\r\n"); }, 6,
             "Error 6  at pgm-ctr: 2070 ", "its line 2 has a score too large"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vurek
