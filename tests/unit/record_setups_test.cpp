// The record file in the setups people use: links, folders the player cannot write, files of
// other users, special files and a full disk. After each save or reading the folder holds what it
// held, with the same owners, modes and links, the record file holds what a user expects, and no
// temporary file is left, with temporary files that have no name and with named ones.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/files.h"
#include "game/game.h"
#include "record_support.h"
#include "test_host.h"

namespace vurek {
namespace {

namespace fs = std::filesystem;

// The two records share one line shape, and 7 beats 5, so a save that goes through replaces kOld
// with kNew, both 9 bytes long.
const std::string kOld = "\"XYZ\",5\r\n";
const std::string kNew = "\"ABC\",7\r\n";
// Plain numeric ids are enough here, because chown and setuid take any number and need no account
// for it. The player and the players' group share 1234, while 1235 and 4321 stand for an owner and
// a group that are not the player's.
constexpr uid_t kPlayer = 1234;
constexpr uid_t kOtherPlayer = 1235;
constexpr gid_t kPlayersGroup = 1234;
constexpr gid_t kOtherGroup = 4321;

// A failed ASSERT leaves just this helper and not the test that called it. The test therefore asks
// HasFatalFailure after the preparation.
void writeBytes(const std::string& name, const std::string& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr) << name;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A file that cannot be opened gives a marker text, so a comparison of contents fails with a
// readable message instead of crashing.
std::string readBytes(const std::string& name) {
  std::string bytes;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return "<missing>";
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, got);
  }
  std::fclose(file);
  return bytes;
}

// What the folder holds, entry by entry, without following links: the kind, owner, group, mode,
// link count, a link's text and a regular file's contents.
struct Entry {
  // Holds the whole st_mode, file type bits included, so comparing modes also notices a link or
  // FIFO that was turned into a regular file.
  mode_t mode;
  uid_t owner;
  gid_t group;
  nlink_t links;
  // Compared just for the setups marked inPlace, since a save that replaces the file gives it
  // another inode.
  ino_t inode;
  std::string link;
  std::string contents;
};
using Snapshot = std::map<std::string, Entry>;

// The iterator does not descend through links to folders, and lstat describes a link rather than
// its target. Contents are read for regular files alone: opening a FIFO would block, and /dev/zero
// has no end. The folder itself is not an entry, so its own mode and owner are not compared.
Snapshot snapshotOf(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    struct stat status {};
    if (::lstat(item.path().c_str(), &status) != 0) continue;
    Entry entry{
        status.st_mode, status.st_uid, status.st_gid, status.st_nlink, status.st_ino, "", ""};
    if (S_ISLNK(status.st_mode)) entry.link = fs::read_symlink(item.path()).string();
    if (S_ISREG(status.st_mode)) entry.contents = readBytes(item.path());
    // Keys are relative to the folder, for example "data/real.ini", which is the form that
    // recordAt and created use.
    snapshot[item.path().lexically_relative(folder).string()] = entry;
  }
  return snapshot;
}

// bind is what creates the socket file in the folder. The address starts zeroed and strncpy copies
// at most one byte less than the array, so the path stays terminated.
void makeSocket(const std::string& name) {
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(server);  // the socket file stays
}

// Fills the file system that `folder` lies on to the last byte.
void fillDisk(const std::string& folder) {
  const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  // Whole blocks go first for speed, until a write fails or stores nothing. The single bytes after
  // them use up a remainder smaller than a block.
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  while (::write(filler, "f", 1) > 0) {
  }
  ::close(filler);
}

void writeAbc7() {
  writeRecordFile("ABC", 7);
}
void readTheRecord() {
  openRecordFile();
  readRecordLines();
  closeRecordFile();
}
// More than a page of the disk: a rewrite in place that would need new space for it.
const std::string kLongLine = "\"" + std::string(5000, 'L') + "\",1\r\n";
// Goes to the file layer directly, past writeRecordFile and its comparison with the stored score,
// so the 5006 bytes are attempted whatever the file holds. The size is told when the file is
// created, before a byte is written.
void writeLongLine() {
  const int file = createReplacementFile("vurek.ini", kLongLine.size(), kAtCreateRecordFile);
  writeFile(file, kLongLine.data(), kLongLine.size(), kAtWriteRecordFile);
  closeFile(file, kAtCloseWrittenRecordFile);
}

// The setups name their members with designated initializers, which must follow the order of
// declaration. Moving a member here breaks the lists below, and a new one needs a default that
// suits the setups that leave it out.
struct Layout {
  std::string name{};
  std::function<void()> prepare{};  // in the test's folder, which is the current directory
  void (*operation)() = writeAbc7;
  int status = 0;    // the program's exit status
  // 0 means no change of user: the operation then runs as whoever started the tests, who is not
  // necessarily root.
  uid_t player = 0;  // who runs the program
  gid_t playersGroup = 0;
  // The file that takes the record, and what it holds afterwards ("" leaves every file alone).
  std::string recordAt = "vurek.ini";
  std::string expected = kNew;
  // True where a new file under the old name would lose something or is impossible: a second link,
  // an owner or group the player cannot give, a folder closed to the player, or a mount point.
  bool inPlace = false;     // the file keeps its inode
  std::string created{};    // a file the save creates
  std::string where = ".";  // the program's current directory
  bool needsMount = false;
  bool bindMountedFile = false;  // vurek.ini is outside.ini, mounted over it (as in a container)
  bool needsRoot = false;        // to give files to other users
  bool namedTemporaryFiles = false;  // as on a file system without unnamed files
};

// The setup's name in the test's messages.
void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

// Mode 0640 is not what a new file gets under the common umask 022, which gives 0644, so a save
// that forgets to carry the mode over is noticed.
void plainRecord() {
  writeBytes("vurek.ini", kOld);
  ::chmod("vurek.ini", 0640);
}

// Builds the list for one kind of temporary file. The preparations are only stored here and run
// later, each inside its test's folder, so paths such as current_path() must be taken inside the
// lambdas.
std::vector<Layout> setups(bool namedTemporaryFiles) {
  std::vector<Layout> all;
  all.push_back({.name = "PlainFile", .prepare = plainRecord});
  all.push_back({.name = "SymlinkIsFollowed",
                 .prepare =
                     [] {
                       fs::create_directory("data");
                       writeBytes("data/real.ini", kOld);
                       fs::create_symlink("data/real.ini", "vurek.ini");
                     },
                 .recordAt = "data/real.ini"});
  // The links go vurek.ini, middle.ini, then an absolute path to data/real.ini. Both link texts
  // must survive the save, and the new line must land in the last file.
  all.push_back({.name = "ChainOfSymlinksWithAnAbsoluteOne",
                 .prepare =
                     [] {
                       fs::create_directory("data");
                       writeBytes("data/real.ini", kOld);
                       fs::create_symlink(fs::current_path() / "data" / "real.ini", "middle.ini");
                       fs::create_symlink("middle.ini", "vurek.ini");
                     },
                 .recordAt = "data/real.ini"});
  // real.ini does not exist beforehand. The test checks it through created and then drops it from
  // the later snapshot, so the lists of names still agree.
  all.push_back({.name = "DanglingSymlinkCreatesItsTarget",
                 .prepare = [] { fs::create_symlink("real.ini", "vurek.ini"); },
                 .recordAt = "real.ini",
                 .created = "real.ini"});
  // Replacing vurek.ini by a rename would leave other.ini with the old record and a link count of
  // 1. Writing in place keeps both names on one inode.
  all.push_back({.name = "HardLinkKeepsBothNames",
                 .prepare =
                     [] {
                       plainRecord();
                       fs::create_hard_link("vurek.ini", "other.ini");
                     },
                 .recordAt = "other.ini",
                 .inPlace = true});
  // A new file made by root would belong to root, so the save has to give it the old owner and
  // group. The inode may change here.
  all.push_back({.name = "AnotherUsersFileSavedByRoot",
                 .prepare =
                     [] {
                       plainRecord();
                       ASSERT_EQ(::chown("vurek.ini", kPlayer, kOtherGroup), 0);
                     },
                 .needsRoot = true});
  // Mode 0555 stops the player from creating or renaming files in the folder, yet the file is the
  // player's own and writable, so writing in place is the way left.
  all.push_back({.name = "FolderThePlayerCannotWrite",
                 .prepare =
                     [] {
                       writeBytes("vurek.ini", kOld);
                       ASSERT_EQ(::chown("vurek.ini", kPlayer, kPlayersGroup), 0);
                       ::chmod("vurek.ini", 0644);
                       ::chmod(".", 0555);
                     },
                 .player = kPlayer,
                 .playersGroup = kPlayersGroup,
                 .inPlace = true});
  // In a sticky folder the player may create files but may not rename over or remove another
  // user's file. Mode 0666 still allows writing into it.
  all.push_back({.name = "StickyFolderAndAnotherPlayersFile",
                 .prepare =
                     [] {
                       writeBytes("vurek.ini", kOld);
                       ASSERT_EQ(::chown("vurek.ini", kOtherPlayer, kOtherGroup), 0);
                       ::chmod("vurek.ini", 0666);
                       ::chmod(".", 01777);
                     },
                 .player = kPlayer,
                 .playersGroup = kPlayersGroup,
                 .inPlace = true});
  // The player owns the folder and could replace the file, but an ordinary user cannot give a new
  // file to a group they are not in. Keeping group 4321 therefore means writing in place.
  all.push_back({.name = "GroupThePlayerIsNotIn",
                 .prepare =
                     [] {
                       writeBytes("vurek.ini", kOld);
                       ASSERT_EQ(::chown("vurek.ini", kPlayer, kOtherGroup), 0);
                       ::chmod("vurek.ini", 0664);
                       ASSERT_EQ(::chown(".", kPlayer, kPlayersGroup), 0);
                       ::chmod(".", 0755);
                     },
                 .player = kPlayer,
                 .playersGroup = kPlayersGroup,
                 .inPlace = true});
  // The expected refusal is the same when root runs the tests, although mode bits alone do not
  // stop root from writing.
  all.push_back({.name = "ReadOnlyFileRefusesAccess",
                 .prepare =
                     [] {
                       writeBytes("vurek.ini", kOld);
                       ::chmod("vurek.ini", 0444);
                     },
                 .status = kErrorAccessRefused,
                 .expected = ""});
  // Two operations times five kinds of file give ten setups, with names such as SavingFifo and
  // ReadingDevZero. An empty expected text demands that nothing in the folder changes.
  for (void (*operation)() : {writeAbc7, readTheRecord}) {
    const bool writing = operation == writeAbc7;
    auto special = [&](const char* name, std::function<void()> prepare) {
      all.push_back({.name = std::string(writing ? "Saving" : "Reading") + name,
                     .prepare = std::move(prepare),
                     .operation = operation,
                     .status = kErrorAccessRefused,
                     .expected = ""});
    };
    special("Directory", [] { fs::create_directory("vurek.ini"); });
    special("Fifo", [] { ASSERT_EQ(::mkfifo("vurek.ini", 0666), 0); });
    special("Socket", [] { makeSocket("vurek.ini"); });
    special("DevZero", [] { fs::create_symlink("/dev/zero", "vurek.ini"); });
    special("DevNull", [] { fs::create_symlink("/dev/null", "vurek.ini"); });
  }
  all.push_back({.name = "FullDiskKeepsTheOldRecord",
                 .prepare =
                     [] {
                       writeBytes("disk/vurek.ini", kOld);
                       fillDisk("disk");
                     },
                 .status = kErrorDiskFull,
                 .expected = "",
                 .where = "disk",
                 .needsMount = true});
  // The padding makes the old file exactly 4096 bytes, one page, and the second link calls for a
  // write in place. The new line of 5006 bytes needs another page that the full disk cannot give,
  // and the old bytes must all still be there after the failure.
  all.push_back({.name = "FullDiskKeepsAHardLinkedRecord",
                 .prepare =
                     [] {
                       writeBytes("disk/vurek.ini", kOld + std::string(4096 - kOld.size(), ' '));
                       fs::create_hard_link("disk/vurek.ini", "disk/other.ini");
                       fillDisk("disk");
                     },
                 .operation = writeLongLine,
                 .status = kErrorDiskFull,
                 .expected = "",
                 .where = "disk",
                 .needsMount = true});
  // There is nothing to prepare, as the test makes both files and the mount itself. A mount point
  // cannot be renamed over, so the record must go into the mounted file, where outside.ini shows
  // it too.
  all.push_back({.name = "BindMountedFile",
                 .prepare = [] {},
                 .recordAt = "outside.ini",
                 .inPlace = true,
                 .bindMountedFile = true});
  for (Layout& layout : all) layout.namedTemporaryFiles = namedTemporaryFiles;
  return all;
}

class RecordSetup : public testing::RecordFolder, public ::testing::WithParamInterface<Layout> {
 protected:
  // The mounts come off before the base class's teardown. MNT_DETACH detaches them even if
  // something still uses them.
  void TearDown() override {
    if (mounted_) ::umount2((folder_ / "disk").c_str(), MNT_DETACH);
    if (boundFile_) ::umount2((folder_ / "vurek.ini").c_str(), MNT_DETACH);
    RecordFolder::TearDown();
  }
  // Both flags are set only after their mount succeeded, so a skipped test does not try to unmount
  // what was never mounted.
  bool mounted_ = false;
  bool boundFile_ = false;
};

// Runs the operation in a child process as the setup's player; a child that hangs is killed.
int runAsPlayer(const Layout& setup) {
  // Giving up root cannot be undone, and the current directory and the temporary file switch
  // belong to a whole process. In a child they vanish with it, and the parent keeps the rights it
  // needs to take the second snapshot and to unmount.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    if (setup.player != 0) {
      // The order matters: after setuid the process may no longer change its groups. Clearing the
      // supplementary groups keeps root's groups from granting access that the player would not
      // have.
      if (::setgroups(0, nullptr) != 0 || ::setgid(setup.playersGroup) != 0 ||
          ::setuid(setup.player) != 0) {
        ::_exit(100);
      }
    }
    if (::chdir(setup.where.c_str()) != 0) ::_exit(101);
    allowUnnamedTemporaryFiles(!setup.namedTemporaryFiles);
    ::_exit(testing::runOnConsole(setup.operation));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit statuses end at 255, so 1000 and up cannot be mistaken for one. A child stopped by the
  // alarm gives 1014, as SIGALRM is 14.
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Mounts come first, then the preparation on top of them, then the snapshot, so that what the test
// itself sets up counts as the state to keep.
TEST_P(RecordSetup, KeepsTheFilesIdentityAndLeavesNothingBehind) {
  const Layout& setup = GetParam();
  const bool root = ::geteuid() == 0;
  if ((setup.player != 0 || setup.needsMount || setup.bindMountedFile || setup.needsRoot) &&
      !root) {
    GTEST_SKIP() << "needs root";
  }
  if (setup.needsMount) {
    fs::create_directory("disk");
    // A folder of the player's, not one shared by everyone as a tmpfs is by default.
    if (::mount("tmpfs", "disk", "tmpfs", 0, "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  if (setup.bindMountedFile) {
    writeBytes("outside.ini", kOld);
    writeBytes("vurek.ini", "");
    if (::mount("outside.ini", "vurek.ini", nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "cannot bind-mount a file: " << std::strerror(errno);
    }
    boundFile_ = true;
  }
  // Lets the player enter the folder. This has to precede the preparation, which may set a mode of
  // its own, such as 0555 or 01777.
  if (setup.player != 0) ::chmod(folder_.c_str(), 0755);
  setup.prepare();
  if (HasFatalFailure()) return;
  const Snapshot before = snapshotOf(folder_);

  EXPECT_EQ(runAsPlayer(setup), setup.status);

  Snapshot after = snapshotOf(folder_);
  if (!setup.created.empty()) {
    ASSERT_EQ(after.count(setup.created), 1u) << setup.created << " was not created";
    EXPECT_EQ(after[setup.created].contents, setup.expected);
    after.erase(setup.created);
  }
  std::vector<std::string> names, namesBefore;
  for (const auto& [name, entry] : after) names.push_back(name);
  for (const auto& [name, entry] : before) namesBefore.push_back(name);
  // The maps are sorted by name, so the lists compare directly, and a temporary file left behind
  // shows up as an extra name.
  EXPECT_EQ(names, namesBefore) << "files appeared or went";
  const ino_t recordInode = before.count(setup.recordAt) ? before.at(setup.recordAt).inode : 0;
  for (const auto& [name, old] : before) {
    // A lost file was already reported by the comparison of names, and after[name] would insert an
    // empty entry for it.
    if (!after.count(name)) continue;
    SCOPED_TRACE(name);
    const Entry& now = after[name];
    EXPECT_EQ(now.mode, old.mode);
    EXPECT_EQ(now.owner, old.owner);
    EXPECT_EQ(now.group, old.group);
    EXPECT_EQ(now.links, old.links);
    EXPECT_EQ(now.link, old.link);
    if (setup.inPlace) {
      EXPECT_EQ(now.inode, old.inode);
    }
    // Names that share the record's inode take the record as well: with recordAt other.ini,
    // vurek.ini must also hold the new line. A symbolic link is not a regular file, so its entry
    // stays as it was.
    const bool takesTheRecord = !setup.expected.empty() && S_ISREG(old.mode) &&
                                (name == setup.recordAt || old.inode == recordInode);
    EXPECT_EQ(now.contents, takesTheRecord ? setup.expected : old.contents);
  }
}

// GoogleTest needs these names to be unique within a suite and made of letters, digits and
// underscores, which binds the names given in setups.
std::string nameOf(const ::testing::TestParamInfo<Layout>& param) {
  return param.param.name;
}
INSTANTIATE_TEST_SUITE_P(Setups, RecordSetup, ::testing::ValuesIn(setups(false)), nameOf);
INSTANTIATE_TEST_SUITE_P(SetupsWithNamedTemporaryFiles, RecordSetup,
                         ::testing::ValuesIn(setups(true)), nameOf);

}  // namespace
}  // namespace vurek
