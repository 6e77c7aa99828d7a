// Which kept run is offered to go on, and what asking about it leaves in the run.
#include "hosts/realtime/resume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vurek {
namespace {

namespace fs = std::filesystem;

// The version comes from the build under test, so a run that starts with this head counts as the
// program's own. The case with a fixed 0.9.1 in its head is turned down for the version alone.
const std::string kHead = std::string("# a run of vurek ") + VUREK_VERSION + "; play it\nticks 5\n";
// Stops after the "#| game" mark with no line that ends the run, and with its last line complete.
// Whatever a test appends therefore starts a new line and decides the outcome.
const std::string kCutInPlay = kHead + "run 30\nkey a\nrun 80\nkey 9\nrun 200\n#| game\nrun 9000\n";

// The runs lie in a folder one level below the temporary root, so a test can put a link to that
// folder, or name a missing one, beside it.
class CutRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char name[] = "/tmp/resume-unit-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    folder_ = root_ + "/games";
    fs::create_directory(folder_);
    // Read once: file ages and the time given to findCutRun count from the same moment, however
    // long the test takes.
    now_ = static_cast<std::int64_t>(std::time(nullptr));
  }
  // A link in the root is removed as a link; remove_all does not follow it.
  void TearDown() override { fs::remove_all(root_); }

  std::string write(const std::string& name, const std::string& text, std::int64_t age = 0) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    // The stream above is a temporary, already closed here, so its write can't renew the time set
    // now. An age of 600 dates the file ten minutes before now_.
    const utimbuf times{static_cast<time_t>(now_ - age), static_cast<time_t>(now_ - age)};
    utime(path.c_str(), &times);
    return path;
  }
  std::string contents(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }

  std::string root_, folder_;
  std::int64_t now_ = 0;
};

TEST_F(CutRuns, OnlyARunCutInPlayAndNotAskedAboutIsOffered) {
  struct Case {
    const char* what;
    std::string text;
    std::int64_t age;
    bool offered;
    const char* note;  // in the notes when not empty
  };
  const std::string other = "# a run of vurek 0.9.1; play it\nticks 5\nrun 10\n#| game\n";
  // An empty note demands that notes stay empty: a run passed over for an ordinary reason is
  // passed over silently. Only a foreign version and an unreadable line are reported.
  const Case cases[] = {
      {"cut in play", kCutInPlay + "#| cut 1\n", 0, true, ""},
      {"killed in the middle of a line", kCutInPlay + "run 12", 0, true, ""},
      {"resumed and cut again", kCutInPlay + "#| cut 1\n#| asked yes\n#| pause\n", 0, true, ""},
      {"ended by the program", kCutInPlay + "key F10\nend\n", 0, false, ""},
      {"closed", kCutInPlay + "over closed\n", 0, false, ""},
      {"cut on the results", kCutInPlay + "#| results\n#| cut 1\n", 0, false, ""},
      {"cut on the title", kHead + "run 30\n#| cut 1\n", 0, false, ""},
      {"asked about", kCutInPlay + "#| cut 1\n#| asked no\n", 0, false, ""},
      {"older than a week", kCutInPlay, kOfferedForSeconds + 60, false, ""},
      {"another version", other, 0, false, "another version of the program"},
      {"a damaged line", kCutInPlay + "run many\n", 0, false, "not a number"},
      {"no recording", "hello\n", 0, false, ""},
      {"empty", "", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has the folder to itself, or a run left by an earlier case could be the one found.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    const std::string path = write("run", c.text, c.age);
    std::string notes;
    const CutRun run = findCutRun(folder_, now_, notes);
    EXPECT_EQ(run.found(), c.offered);
    if (run.found()) {
      EXPECT_EQ(run.path, path);
      EXPECT_FALSE(run.script.empty());
    }
    if (*c.note) {
      EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    } else {
      EXPECT_EQ(notes, "");
    }
  }
}

TEST_F(CutRuns, TheNewestUnlockedOneIsOfferedAndHeldLocked) {
  write("old", kCutInPlay, 600);
  const std::string newest = write("new", kCutInPlay, 60);
  const std::string played = write("played", kCutInPlay, 0);
  // A game still plays the newest of all (its lock is held).
  const int playing = open(played.c_str(), O_RDONLY);
  // flock locks belong to the open file, not to the process, so this one also holds against
  // findCutRun opening the same file in this test. LOCK_NB makes a lock held elsewhere fail the
  // test instead of hanging it.
  ASSERT_EQ(flock(playing, LOCK_EX | LOCK_NB), 0);
  std::string notes;
  CutRun run = findCutRun(folder_, now_, notes);
  ASSERT_TRUE(run.found());
  EXPECT_EQ(run.path, newest);
  // A second start at the same time does not get it.
  CutRun second = findCutRun(folder_, now_, notes);
  // With "played" and "new" both locked, "old" is the one left to find.
  ASSERT_TRUE(second.found());
  EXPECT_NE(second.path, newest);
  // Nothing was marked as asked, so releasing the lock is enough to have the same run offered
  // again.
  giveBack(run);
  EXPECT_EQ(findCutRun(folder_, now_, notes).path, newest);
  close(playing);
}

TEST_F(CutRuns, AskingDropsALineCutInItsMiddleAndNotesTheAnswer) {
  const std::string path = write("run", kCutInPlay + "run 12");
  std::string notes, error;
  CutRun run = findCutRun(folder_, now_, notes);
  ASSERT_TRUE(run.found());
  ASSERT_TRUE(markAsked(run, true, error)) << error;
  // Without the drop, the answer would join the half line as "run 12#| asked yes" and no longer
  // stand on a line of its own.
  EXPECT_EQ(contents(path), kCutInPlay + "#| asked yes\n");
  giveBack(run);
  // The lock has been given back by now, so it is the noted answer that keeps the run from being
  // offered.
  EXPECT_FALSE(findCutRun(folder_, now_, notes).found());
}

TEST_F(CutRuns, ACutInsideTheRecordFilesStepsGoesOnFromBeforeThem) {
  // A recording with its record file steps: the results' reading, then a save.
  const std::string played = std::string("# a run of vurek ") + VUREK_VERSION +
                             "; play it\nhead 2 program=" + VUREK_VERSION +
                             " build=unknown seed=5 speed=100 front=terminal\nrun 30\nkey a\n"
                             "run 80\nkey 9\nrun 200\n#| game\nrun 9000\n";
  const std::string reading = "file open 2010 done\nfile read 2020 done 0\nrun 5\n";
  const std::string readingEnd = "file close 2030 done\nrun 40\n";
  const std::string saveStart = "file create 2040 done\nrun 1\nfile write 2050 done\nrun 1\n";
  const std::string reread = "file reopen 2060 done\nfile read 2020 done 0\nfile close 2060 done\n";
  struct Case {
    const char* what;
    std::string text;
    std::string replayed;  // the lines that replay, and stay on yes
  };
  const std::string read = played + reading + readingEnd;
  // A group of file steps replays only when complete. A save that reopened its file needs a second
  // "file close 2060" after the one in reread; where the reopen found none, a single close
  // completes it. Otherwise replay stops before the group's first step, so a cut save still keeps
  // the finished reading ahead of it.
  const Case cases[] = {
      {"cut in the results' reading", played + reading + "#| cut 1\n", played},
      {"killed in the save, its file read again", read + saveStart + reread, read},
      {"cut in the save, a line half written", read + saveStart + "run 1\nfile reo", read},
      {"killed as the save ends", read + saveStart + reread + "file close 2060 done\n",
       read + saveStart + reread + "file close 2060 done\n"},
      {"killed after a save that found no file",
       read + saveStart + "file reopen 2060 none\nfile close 2060 done\nrun 3\n",
       read + saveStart + "file reopen 2060 none\nfile close 2060 done\nrun 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool yes : {true, false}) {
      // Writing anew truncates the file, so the answer noted in the first round is gone before the
      // second.
      const std::string path = write("run", c.text);
      std::string notes, error;
      CutRun run = findCutRun(folder_, now_, notes);
      ASSERT_TRUE(run.found()) << notes;
      std::vector<ScriptCommand> replayed;
      ASSERT_TRUE(readScript(c.replayed, replayed, error)) << error;
      ASSERT_EQ(run.script.size(), replayed.size());
      for (std::size_t n = 0; n < replayed.size(); ++n) {
        EXPECT_EQ(run.script[n].source, replayed[n].source);
      }
      ASSERT_TRUE(markAsked(run, yes, error)) << error;
      // On yes the steps the game takes again go from the run; on no it stays as it was cut.
      const std::string whole = c.text.substr(0, c.text.rfind('\n') + 1);
      // For the half-written case, whole ends at the last "run 1" and loses "file reo" even on no.
      // On yes a "#| cut 1" after the dropped steps goes with them.
      EXPECT_EQ(contents(path),
                (yes ? c.replayed : whole) + "#| asked " + (yes ? "yes" : "no") + "\n");
      giveBack(run);
    }
  }
}

TEST_F(CutRuns, AFolderThatIsNotThePlayersOwnOffersNothing) {
  write("run", kCutInPlay);
  const std::string link = root_ + "/link";
  fs::create_directory_symlink(folder_, link);
  std::string notes;
  EXPECT_FALSE(findCutRun(link, now_, notes).found());
  EXPECT_NE(notes.find("not a folder of your own"), std::string::npos) << notes;
  // Cleared so that the last check sees only what the missing folder adds, which is nothing.
  notes.clear();
  EXPECT_FALSE(findCutRun(root_ + "/none", now_, notes).found());
  EXPECT_EQ(notes, "");
}

// 1 is yes, 0 is no and -1 is no answer. The Cyrillic codes are those of code page 866. The key
// matters little: on the Russian layout the Y key types н, which means no.
TEST(OfferAnswer, TheTypedCharacterAnswersNotTheKey) {
  EXPECT_EQ(offerAnswerOf(0x84), 1);  // Д
  EXPECT_EQ(offerAnswerOf(0xA4), 1);  // д
  EXPECT_EQ(offerAnswerOf('y'), 1);
  EXPECT_EQ(offerAnswerOf(0x8D), 0);  // Н
  EXPECT_EQ(offerAnswerOf(0xAD), 0);  // н
  EXPECT_EQ(offerAnswerOf('N'), 0);
  EXPECT_EQ(offerAnswerOf('l'), -1);  // where Д is on the Russian layout
  EXPECT_EQ(offerAnswerOf(' '), -1);
}

}  // namespace
}  // namespace vurek
