// What a host with a store of its own (the page's IndexedDB, which other tabs share) learns of
// the files: a refresh before every read and every replacement, and the end of a replacement
// exactly once, as it ends (however it ends), with the file as it then stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/ending.h"
#include "console/files.h"
#include "console/host.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

using testing::RecordFolder;

constexpr int kAt = 1;  // the location given to the file calls

std::vector<std::string> calls;

std::string fileBytes() {
  std::ifstream file("vurek.ini", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A host with a store of its own: notes its refreshes, and the file as it would store it when
// a replacement is over.
testing::TestHost storingHost() {
  testing::TestHost host;
  host.onRefreshFiles = [](bool replacing) {
    calls.push_back(replacing ? "refresh to replace" : "refresh to read");
  };
  host.onReplacementOver = [] {
    std::error_code missing;
    const bool exists = std::filesystem::is_regular_file("vurek.ini", missing);
    calls.push_back("over: " + (exists ? fileBytes() : std::string("no file")));
  };
  return host;
}

void readTheFile() {
  const int file = openFileForReading("vurek.ini", kAt);
  closeFile(file, kAt);
}
void saveALine() {
  const int file = createReplacementFile("vurek.ini", 64, kAt);
  writeFile(file, "\"new\",7\r\n", 9, kAt);
  closeFile(file, kAt);
  calls.push_back("closed");
}
void discardALine() {
  const int file = createReplacementFile("vurek.ini", 64, kAt);
  writeFile(file, "\"new\",7\r\n", 9, kAt);
  discardReplacement(file, kAt);
  calls.push_back("closed");
}
void endInTheMiddleOfASave() {
  const int file = createReplacementFile("vurek.ini", 64, kAt);
  writeFile(file, "\"new\",7\r\n", 9, kAt);
  endProgram(0);
}
void readWhileReplacing() {
  const int file = createReplacementFile("vurek.ini", 64, kAt);
  const int copy = openReplacedFile(file, kAt);
  if (copy >= 0) closeFile(copy, kAt);
  discardReplacement(file, kAt);
  calls.push_back("closed");
}

struct Case {
  const char* name;
  void (*program)();
  std::vector<std::string> calls;
};

class FileStore : public RecordFolder {};

TEST_F(FileStore, TheHostRefreshesBeforeEachUseAndLearnsOnceThatAReplacementIsOver) {
  const std::string old = "\"old\",5\r\n";
  const Case cases[] = {
      {"a read", readTheFile, {"refresh to read"}},
      {"a save", saveALine, {"refresh to replace", "over: \"new\",7\r\n", "closed"}},
      {"a save discarded", discardALine, {"refresh to replace", "over: " + old, "closed"}},
      {"an end in the middle of a save",
       endInTheMiddleOfASave,
       {"refresh to replace", "over: " + old}},
      {"the file read again under a save",
       readWhileReplacing,
       {"refresh to replace", "over: " + old, "closed"}},
  };
  for (const Case& test : cases) {
    writeBytes("vurek.ini", old);
    calls.clear();
    testing::TestHost host = storingHost();
    runProgram(host, test.program);
    EXPECT_EQ(calls, test.calls) << test.name;
  }
}

TEST_F(FileStore, AReplacementThatCannotBeCreatedIsOverToo) {
  std::filesystem::create_directory("vurek.ini");  // refuses access
  calls.clear();
  testing::TestHost host = storingHost();
  runProgram(host, saveALine);
  EXPECT_EQ(calls, (std::vector<std::string>{"refresh to replace", "over: no file"}));
}

}  // namespace
}  // namespace vurek
