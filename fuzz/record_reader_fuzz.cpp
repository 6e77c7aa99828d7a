// Arbitrary bytes as the record file: the reader must read them to their end or stop the
// program with a damaged-file error, never crash, hang, leak or keep an item beyond its limit.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/ending.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/host.h"
#include "game/game.h"
#include "game/record.h"
#include "game/state.h"

namespace {

class QuietHost final : public vurek::Host {
 public:
  void atCheckpoint() override {}
  void awaitKey() override {}
  std::uint32_t timerTicksSinceMidnight() override { return 0; }
};

void readTheRecordFile() {
  vurek::openRecordFile();
  vurek::readRecordLines();
  vurek::closeRecordFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder of its own for the record file; the error reports of damaged files stay quiet
  // (the sanitizers and the fuzzer still report on the unchanged standard error descriptor).
  // It goes under $TMPDIR (fuzz/run.sh gives one it removes) and is removed on the way out.
  static std::string folder;
  const char* temporary = std::getenv("TMPDIR");
  folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/vurek-fuzz-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) std::abort();
  std::atexit([] {
    ::unlink(vurek::kRecordFileName);
    ::rmdir(folder.c_str());
  });
  stderr = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(vurek::kRecordFileName, "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  vurek::recordHolder.clear();
  QuietHost host;
  const int status = vurek::runProgram(host, readTheRecordFile);
  if (status != 0 && status != vurek::kErrorPastEndOfData && status != vurek::kErrorOverflow) {
    std::abort();
  }
  if (vurek::openFileCount() != 0) std::abort();
  if (vurek::recordHolder.size() > vurek::kItemLimit) std::abort();
  return 0;
}
