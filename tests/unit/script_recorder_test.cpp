// The recording of a run as a script, and what a recording may never overwrite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>

#include "console/keyboard.h"
#include "hosts/script/recorder.h"
#include "record_support.h"

namespace vurek {
namespace {

using RecorderFolder = testing::RecordFolder;

// The first line continues after the fixed prefix, so the tests compare only what follows it.
// Without a newline, npos + 1 wraps to 0 and the whole text is returned.
std::string withoutFirstLine(const std::string& text) {
  return text.substr(text.find('\n') + 1);
}

RecordingHead headWithSeed(std::uint32_t seed) {
  return headOfThisBuild(seed, 100, "window");
}

// The lines of a recording after its first, the head's and the checks' left out.
std::string keyLines(const std::string& text) {
  std::string lines;
  std::size_t at = text.find('\n') + 1;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind("check ", 0) != 0 && line.rfind("head ", 0) != 0) lines += line;
    at = end;
  }
  return lines;
}

TEST_F(RecorderFolder, WritesRunsBetweenTheCheckpointsOfThePresses) {
  {
    ScriptRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open("run.script", error)) << error;
    recorder.begin(headWithSeed(1234));
    recorder.pressAtCheckpoint(100, {0x39, ' '});
    recorder.pressAtCheckpoint(100, {0x06, '5'});           // same checkpoint: no "run"
    recorder.pressAtCheckpoint(150, {0x2A, kNoCharacter});  // Shift: nothing to write
    recorder.pressAtCheckpoint(250, {kScanUp, 0});
    recorder.pressWhileWaiting(900, {0x1E, 'a'}, 1);
    recorder.pressWhileWaiting(900, {0x1E, 'b'}, 1);   // in the same wait
    recorder.pressWhileWaiting(900, {0x1C, 0x0D}, 2);  // waits again at once
    recorder.pressAtCheckpoint(1000, {kScanF10, 0});
    // Longer than one command may run: several runs.
    recorder.pressAtCheckpoint(4'000'001'000, {kScanF10, 0});
    recorder.pressAtCheckpoint(4'000'001'000, {0x0F, 0});        // Shift+Tab: a press line
    recorder.pressAtCheckpoint(4'000'001'000, {0x03, 0, true});  // Ctrl+2
    recorder.programEnded(0);
    ASSERT_TRUE(recorder.close(error)) << error;
  }
  const std::string text = readBytes("run.script");
  EXPECT_EQ(text.rfind(kRecordingFirstLine, 0), 0u) << text;
  EXPECT_EQ(withoutFirstLine(text).rfind(headLine(headWithSeed(1234)) + "\n", 0), 0u) << text;
  EXPECT_EQ(keyLines(text),
            "run 100\nkey Space\nkey 5\n"
            "run 150\nkey Up\n"
            "run 650\nidle\nkey a\nkey b\n"
            "idle\nkey Enter\n"
            "run 100\nkey F10\n"
            "run 2000000000\nrun 2000000000\nkey F10\n"
            "press 0F 0\npress 03 0 ctrl\n"
            "end\nover status 0\n");
  // Each press that was written was checked before it, where it was given.
  std::istringstream lines(text);
  std::string line, previous;
  int checks = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("key ", 0) == 0 || line.rfind("press ", 0) == 0) {
      EXPECT_EQ(previous.rfind("check ", 0), 0u) << line;
      ++checks;
    }
    previous = line;
  }
  EXPECT_EQ(checks, 10);
}

TEST_F(RecorderFolder, AStoppedRunEndsOnItsLastCheckpoint) {
  ScriptRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.open("stopped.script", error)) << error;
  recorder.begin(headWithSeed(0));
  recorder.pressAtCheckpoint(10, {0x39, ' '});
  recorder.stoppedAt(5000);
  ASSERT_TRUE(recorder.close(error)) << error;
  EXPECT_EQ(keyLines(readBytes("stopped.script")), "run 10\nkey Space\nrun 4990\nover closed\n");
}

TEST_F(RecorderFolder, NeverOverwritesTheRecordFileOrAnotherFilesData) {
  const std::string record = "\"XYZ\",-3\r\n";
  writeBytes("vurek.ini", record);
  writeBytes("notes.txt", "precious\n");
  writeBytes("old.script", std::string(kRecordingFirstLine) + "1.0.0\nticks 5\n");
  writeBytes("empty.txt", "");
  ASSERT_EQ(::symlink("vurek.ini", "record-link"), 0);
  ASSERT_EQ(::link("vurek.ini", "record-hard-link"), 0);
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);

  struct Case {
    const char* file;
    const char* error;  // empty: the recording is written
  };
  const Case cases[] = {
      {"vurek.ini", "will not write the recording to vurek.ini: it is the record file vurek.ini"},
      {"./vurek.ini",
       "will not write the recording to ./vurek.ini: it is the record file vurek.ini"},
      {"record-link",
       "will not write the recording to record-link: it is the record file vurek.ini"},
      {"record-hard-link",
       "will not write the recording to record-hard-link: it is the record file vurek.ini"},
      {"notes.txt",
       "will not write the recording to notes.txt: it holds something else than a recording of a "
       "run"},
      {"folder", "cannot write the recording to folder: Is a directory"},
      {"pipe", "cannot write the recording to pipe: No such device or address"},  // no reader
      {"no/such/folder/a.script",
       "cannot write the recording to no/such/folder/a.script: No such file or directory"},
      {"old.script", ""},
      {"empty.txt", ""},
      {"new.script", ""},
      {"/dev/null", ""},
  };
  for (const Case& c : cases) {
    ScriptRecorder recorder;
    std::string error;
    EXPECT_EQ(recorder.open(c.file, error), *c.error == 0) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
    recorder.begin(headWithSeed(7));
    EXPECT_TRUE(recorder.close(error)) << error;
  }
  EXPECT_EQ(readBytes("vurek.ini"), record);
  EXPECT_EQ(readBytes("notes.txt"), "precious\n");
  EXPECT_EQ(withoutFirstLine(readBytes("old.script")), headLine(headWithSeed(7)) + "\n");
  EXPECT_EQ(withoutFirstLine(readBytes("empty.txt")), headLine(headWithSeed(7)) + "\n");

  // Where the record file does not exist yet, its name is refused and nothing is left.
  ASSERT_EQ(::unlink("vurek.ini"), 0);
  ScriptRecorder recorder;
  std::string error;
  EXPECT_FALSE(recorder.open("vurek.ini", error));
  EXPECT_NE(::access("vurek.ini", F_OK), 0);
}

// Block devices are never written, nor a file reached through another player's symbolic link in
// a shared sticky folder (as the last name or on the way); the player's own link there is
// followed. Root makes the device node and gives the links away.
TEST_F(RecorderFolder, RefusesBlockDevicesAndOtherPlayersLinksInSharedFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a device node, links of another user)";
  const uid_t other = 1235;
  ASSERT_EQ(::mknod("disk", S_IFBLK | 0600, ::makedev(240, 0)), 0);  // no driver behind it
  writeBytes("victim.script", "");
  ASSERT_EQ(::mkdir("shared", 0777), 0);
  ASSERT_EQ(::chmod("shared", 01777), 0);
  const std::string victim = (folder_ / "victim.script").string();
  ASSERT_EQ(::symlink(victim.c_str(), "shared/theirs"), 0);
  ASSERT_EQ(::lchown("shared/theirs", other, other), 0);
  ASSERT_EQ(::symlink(folder_.c_str(), "shared/way"), 0);
  ASSERT_EQ(::lchown("shared/way", other, other), 0);
  ASSERT_EQ(::symlink(victim.c_str(), "shared/mine"), 0);

  const std::string notFollowed =
      " is in a folder shared by everyone (sticky, writable by all) and belongs neither to the "
      "player nor to the folder's owner, and is not followed";
  struct Case {
    const char* file;
    std::string error;  // empty: the recording is written
  };
  const Case cases[] = {
      {"disk",
       "will not write the recording to disk: it is a block device (a disk or a part of one), "
       "whose data would be overwritten"},
      {"shared/theirs",
       "will not write the recording to shared/theirs: the symbolic link shared/theirs" +
           notFollowed},
      {"shared/way/victim.script",
       "will not write the recording to shared/way/victim.script: the symbolic link shared/way" +
           notFollowed},
      {"shared/mine", ""},
  };
  for (const Case& c : cases) {
    writeBytes("victim.script", "");
    ScriptRecorder recorder;
    std::string error;
    EXPECT_EQ(recorder.open(c.file, error), c.error.empty()) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
    recorder.begin(headWithSeed(7));
    EXPECT_TRUE(recorder.close(error)) << error;
    EXPECT_EQ(readBytes("victim.script").empty(), !c.error.empty()) << c.file;
  }
}

TEST_F(RecorderFolder, AWriteFailureIsReportedWhenTheRecordingCloses) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ScriptRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.open("/dev/full", error)) << error;
  recorder.begin(headWithSeed(1));
  recorder.pressAtCheckpoint(10, {0x39, ' '});
  recorder.programEnded(0);
  EXPECT_FALSE(recorder.close(error));
  EXPECT_EQ(error, "the recording /dev/full is incomplete: No space left on device");
}

// A run that goes on after its cut is written on as a kept run is: after what it holds, by a
// thread of its own, so that a file that takes no more never holds up the game; and a failure
// keeps what the run held.
TEST_F(RecorderFolder, ARunThatGoesOnIsWrittenByAThreadOfItsOwnAndKeepsItsLinesOnAFailure) {
  const std::string held = "# a run of vurek\nhead 2\nrun 5\n#| asked yes\n";
  writeBytes("run", held);
  {
    ScriptRecorder recorder;
    std::string error;
    recorder.adopt(::open("run", O_RDWR | O_NONBLOCK | O_CLOEXEC), "run", 5);
    recorder.pressAtCheckpoint(9, {0x39, ' '});
    recorder.programEnded(0);
    ASSERT_TRUE(recorder.close(error)) << error;
  }
  const std::string written = readBytes("run");
  ASSERT_EQ(written.substr(0, held.size()), held);
  std::string after = "\n";  // keyLines leaves out a first line
  after += written.substr(held.size());
  EXPECT_EQ(keyLines(after), "run 4\nkey Space\nend\nover status 0\n");

  // A file it cannot write: the rest is not kept, and what the run held stays.
  writeBytes("run", held);
  {
    ScriptRecorder recorder;
    std::string error;
    recorder.adopt(::open("run", O_RDONLY | O_CLOEXEC), "run", 5);
    recorder.pressAtCheckpoint(9, {0x39, ' '});
    EXPECT_FALSE(recorder.close(error));
    EXPECT_EQ(error, "the recording run is incomplete: Bad file descriptor");
  }
  EXPECT_EQ(readBytes("run"), held);

  // Nothing takes what is written: the game's lines go on all the same.
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ScriptRecorder recorder;
  recorder.adopt(pipe[1], "pipe", 0);
  auto lines = std::async(std::launch::async, [&recorder] {
    for (std::uint64_t checkpoint = 1; checkpoint <= 20000; ++checkpoint) {
      recorder.progress(checkpoint);
    }
  });
  const bool written_on = lines.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(written_on) << "the game's thread waits for the file";
  std::string read;
  auto reader = std::async(std::launch::async, [&] {
    char bytes[65536];
    for (ssize_t got; (got = ::read(pipe[0], bytes, sizeof bytes)) > 0;) read.append(bytes, got);
  });
  lines.wait();
  std::string error;
  EXPECT_TRUE(recorder.close(error)) << error;
  reader.wait();
  ::close(pipe[0]);
  EXPECT_EQ(read.substr(read.size() - 15), "progress 20000\n");
}

}  // namespace
}  // namespace vurek
