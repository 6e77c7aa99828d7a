// Replays the record reader's fuzzing seed corpus: every file reads to its end or stops the
// program with a damaged-file error, closes the file and keeps no item beyond its limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/errors.h"
#include "console/files.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

class RecordCorpus : public testing::RecordFolder {};

TEST_F(RecordCorpus, EveryFileReadsToItsEndOrStopsAsDamaged) {
  const std::filesystem::path corpus = std::filesystem::path(VUREK_SOURCE_DIR) / "fuzz/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), "vurek.ini",
                               std::filesystem::copy_options::overwrite_existing);
    recordHolder.clear();
    const int status = testing::runOnConsole([] {
      openRecordFile();
      readRecordLines();
      closeRecordFile();
    });
    EXPECT_TRUE(status == 0 || status == kErrorPastEndOfData || status == kErrorOverflow) << status;
    EXPECT_EQ(openFileCount(), 0);
    EXPECT_LE(recordHolder.size(), kItemLimit);
    ++files;
  }
  EXPECT_GT(files, 20);  // the corpus is there
}

}  // namespace
}  // namespace vurek
