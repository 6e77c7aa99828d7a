/*
 * Follows the script of a run while its game may still be adding to it, and gives the watching
 * game a folder of its own. openWatchedRun picks and opens the file; next then hands out commands
 * one by one, taking whole lines from pending_, which readMore fills. The lock on the file tells a
 * run that has merely stopped writing for a while from one whose game is gone. Lines about the
 * run's life go to told and are not handed out as commands. PrivateFolder copies the record file,
 * moves there and, when destroyed, goes back and clears up.
 */
#include "hosts/realtime/watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/realtime/keeper.h"
#include "hosts/realtime/resume.h"
#include "hosts/script/recorder.h"

namespace vurek {

namespace {

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Whether a game holds the lock of the run open as `fd`.
bool lockHeld(int fd) {
  // A shared lock is refused while another open file holds an exclusive one; if it is granted, no
  // game runs, and it is released at once.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

}  // namespace

FollowedRun::~FollowedRun() {
  if (fd_ >= 0) ::close(fd_);
}

bool FollowedRun::open(const std::string& path, std::string& error) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file check below then
  // turns down.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    // errno is kept before the string work, which may change it.
    const int why = errno;
    error = "cannot watch " + path + ": " + std::strerror(why);
    if (why == EACCES) error += " (its player has not made it readable to you)";
    return false;
  }
  struct stat about {};
  char start[sizeof kRecordingFirstLine - 1] = {};
  if (::fstat(fd_, &about) != 0 || !S_ISREG(about.st_mode) ||
      ::pread(fd_, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start) ||
      std::memcmp(start, kRecordingFirstLine, sizeof start) != 0) {
    error = "cannot watch " + path + ": it is no run of the game";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  path_ = path;
  // A head is the first command, on the line after the first.
  char lines[512] = {};
  // pread leaves the file offset at 0, so readMore still begins with the first line.
  const ssize_t got = ::pread(fd_, lines, sizeof lines - 1, 0);
  const char* second = got > 0 ? std::strchr(lines, '\n') : nullptr;
  headed_ = second && std::strncmp(second + 1, "head ", 5) == 0;
  return true;
}

std::string FollowedRun::newestRunning(const std::string& folder) {
  std::string newest;
  std::int64_t newestTime = 0;
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return newest;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = folder + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat about {};
    if (::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && lockHeld(fd) &&
        (newest.empty() || about.st_mtime > newestTime)) {
      newest = path;
      newestTime = about.st_mtime;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return newest;
}

bool FollowedRun::gameRuns() {
  return lockHeld(fd_);
}

// At the end of a regular file read gives 0, and a later call picks up whatever has been added
// since, so the loop takes what is there and does not wait.
bool FollowedRun::readMore() {
  char bytes[65536];
  for (;;) {
    const ssize_t got = ::read(fd_, bytes, sizeof bytes);
    if (got <= 0) break;
    pending_.append(bytes, static_cast<std::size_t>(got));
  }
  return pending_.find('\n') != std::string::npos;
}

bool FollowedRun::next(ScriptCommand& command) {
  const std::string life = kRunLifeLine;
  while (!over_) {
    const std::size_t end = pending_.find('\n');
    if (end == std::string::npos) {
      if (readMore()) continue;
      // The end of what is written: more comes while the game runs.
      const bool runs = gameRuns();
      // The lock was looked at before this second read, so what the game wrote just before it went
      // is still found; with the read first, its last lines could be lost. A final piece without a
      // newline is not handed out.
      if (!runs && !readMore()) {
        over_ = true;
        if (told) told(Life::kGone);
        break;
      }
      // While the game runs, a missing waitAMoment, or false from it, ends the watch without a
      // word to told.
      if (runs && (!waitAMoment || !waitAMoment())) over_ = true;
      continue;
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // Counted for every line taken, comments too, so that command.line matches the file.
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == life + "pause") {
      if (told) told(Life::kPaused);
      continue;
    }
    if (line == life + "unpause" || startsWith(line, life + "asked yes")) {
      if (told) told(Life::kGoesOn);
      continue;
    }
    // A cut that a start is asking about, or that goes on, is no end yet.
    if ((startsWith(line, life + "cut") && !gameRuns()) || line == life + "asked no") {
      over_ = true;
      if (told) told(Life::kCut);
      break;
    }
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    command = parseScriptLine(std::string_view(line).substr(first));
    command.line = lineNumber_;
    // The malformed command is handed out once, with its reason in text; the next call returns
    // false.
    if (command.kind == ScriptCommand::kMalformed) over_ = true;
    return true;
  }
  return false;
}

bool openWatchedRun(const std::string& watchFile, bool alsoReplayed, FollowedRun& run,
                    std::string& error) {
  if (alsoReplayed) {
    error = "--watch replays no script and records nothing: give it alone";
    return false;
  }
  std::string path = watchFile;
  if (path.empty()) {
    path = FollowedRun::newestRunning(keptRunsFolder());
    if (path.empty()) {
      error =
          "no game of yours is being played now: nothing to watch (--watch FILE watches "
          "another player's run)";
      return false;
    }
  }
  return run.open(path, error);
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  // Back first, as the folder is about to be removed; if that fails, the folder is left as it is.
  if (!from_.empty() && ::chdir(from_.c_str()) != 0) return;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ::unlink((path_ + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path_.c_str());
}

bool PrivateFolder::enter(const std::string& keep, std::string& error) {
  char name[] = "/tmp/vurek-watch-XXXXXX";
  if (!::mkdtemp(name)) {
    error = std::string("cannot make a folder to watch in: ") + std::strerror(errno);
    return false;
  }
  path_ = name;
  char here[4096];
  if (::getcwd(here, sizeof here)) from_ = here;
  // A copy of the record file, so that the game watched reads what the player's did.
  const int in = ::open(keep.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in >= 0) {
    const int out =
        ::open((path_ + "/" + keep).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    char bytes[4096];
    for (ssize_t got; out >= 0 && (got = ::read(in, bytes, sizeof bytes)) > 0;) {
      if (::write(out, bytes, static_cast<std::size_t>(got)) != got) break;
    }
    if (out >= 0) ::close(out);
    ::close(in);
  }
  if (::chdir(path_.c_str()) != 0) {
    error = std::string("cannot watch in ") + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vurek
