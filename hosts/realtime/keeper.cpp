/*
 * Stores recordings of runs as files in one folder and finds them again for listing and replay.
 * Listing and pruning open files through openFolder and openRun, which refuse links and other
 * users' files, while readRun takes just the head, the results and the end line out of a
 * recording. RunKeeping prunes older runs when constructed, then creates and locks a new file and
 * hands it to its recorder. The local start time leads each file name, so sorting by name gives
 * the order that listing, pruning and "last" rely on.
 */
#include "hosts/realtime/keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "console/codepage.h"

namespace vurek {

namespace {

constexpr std::size_t kMostBytesRead = 16 << 20;

// A relative path is treated like an unset variable, so the folder never depends on where the
// program was started.
bool absolute(const char* path) {
  return path && path[0] == '/';
}

// Opens the folder (made with its parents, 0700, when `create`); -1 with `error`, or with no
// error when it does not exist and is not to be made.
int openFolder(bool create, std::string& error) {
  const std::string path = keptRunsFolder();
  if (path.empty()) {
    error = "no folder for the kept runs: neither XDG_STATE_HOME nor HOME is an absolute path";
    return -1;
  }
  if (create) {
    // Starts at 1 to pass over the root's slash and runs to the full length to include the last
    // part: "/a/b" makes "/a", then "/a/b".
    for (std::size_t at = 1; at <= path.size(); ++at) {
      if (at < path.size() && path[at] != '/') continue;
      const std::string part = path.substr(0, at);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the folder " + part + ": " + std::strerror(errno);
        return -1;
      }
    }
  }
  // O_NOFOLLOW judges the last part of the path alone, so a home folder reached through a link
  // still works.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // The error stays untouched here, which is how listKeptRuns tells "nothing kept yet" from a
    // real failure.
    if (errno == ENOENT && !create) return -1;
    error = errno == ELOOP || errno == ENOTDIR
                ? "the folder of kept runs " + path + " is a symbolic link or no folder: refused"
                : "cannot open the folder " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid()) {
    ::close(fd);
    error = "the folder of kept runs " + path + " is not yours: refused";
    return -1;
  }
  return fd;
}

// The names of the game's own runs in the folder, oldest first.
std::vector<std::string> runNames(int folder) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so it gets a copy and the caller's stays open.
  // The two share one read position: a second listing from the same descriptor would begin where
  // this one stopped.
  const int copy = ::dup(folder);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (isKeptRunName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Opens a run of the folder for reading: a regular file of the player's, never through a link.
int openRun(int folder, const std::string& name) {
  // O_NONBLOCK keeps the open from hanging on a named pipe before fstat can refuse it.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Returns whether a head could be parsed. Result lines that do not parse are passed over, and
// without an "over" line the run keeps `ended` unset, which the listing shows as cut short.
bool readRun(int fd, KeptRun& run) {
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
    // Checked after the append, so the text may pass the limit by up to one block; what was read
    // until then is still parsed.
    if (text.size() > kMostBytesRead) break;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("head ", 0) == 0) {
      std::string why;
      run.headed = parseHead(std::string_view(line).substr(5), run.head, why);
    } else if (line.rfind("result ", 0) == 0) {
      RecordedResult result;
      std::string why;
      if (parseResult(std::string_view(line).substr(7), result, why)) run.games.push_back(result);
    } else if (line.rfind("over ", 0) == 0) {
      run.ended = true;
    }
  }
  return run.headed;
}

// The fixed positions hold because the listed names come from runNames, which admits only what
// isKeptRunName accepts.
std::string timeOfName(const std::string& name) {
  // vurek-YYYYMMDD-HHMMSS-PID.rec
  return name.substr(6, 4) + "-" + name.substr(10, 2) + "-" + name.substr(12, 2) + " " +
         name.substr(15, 2) + ":" + name.substr(17, 2) + ":" + name.substr(19, 2);
}

// The record line of `recordFile`: its name and score, as the game writes it ("NAME",SCORE).
bool currentRecord(const std::string& recordFile, std::string& name, float& score) {
  std::ifstream in(recordFile, std::ios::binary);
  std::string line, last;
  // The last line that is not empty wins, so blank lines at the end do no harm.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) last = line;
  }
  // Searched from the end, so a comma inside the name stays in it: "A,B",120 gives the name A,B
  // and the score 120.
  const std::size_t comma = last.rfind(',');
  if (comma == std::string::npos) return false;
  name = last.substr(0, comma);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  char* end = nullptr;
  score = std::strtof(last.c_str() + comma + 1, &end);
  // False when strtof used no character, that is, when no number follows the comma.
  return end != last.c_str() + comma + 1;
}

}  // namespace

std::string keptRunsFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (absolute(state)) return std::string(state) + "/vurek/games";
  const char* home = std::getenv("HOME");
  if (absolute(home)) return std::string(home) + "/.local/state/vurek/games";
  return "";
}

// The shortest name has a one-digit process number: 22 characters before it and 4 after make 27.
// The length is tested first, since the fixed positions below need it.
bool isKeptRunName(const std::string& name) {
  // vurek-YYYYMMDD-HHMMSS-PID.rec
  if (name.size() < 27 || name.size() > 40 || name.rfind("vurek-", 0) != 0 ||
      name.substr(name.size() - 4) != ".rec" || name[14] != '-' || name[21] != '-') {
    return false;
  }
  for (std::size_t at = 6; at < name.size() - 4; ++at) {
    if (at == 14 || at == 21) continue;
    if (name[at] < '0' || name[at] > '9') return false;
  }
  return true;
}

bool KeptRun::recordSet() const {
  return std::any_of(games.begin(), games.end(),
                     [](const RecordedResult& game) { return game.recordStored; });
}

// Unlike openRun, this follows links and takes files of any owner.
bool readKeptRun(const std::string& path, KeptRun& run) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool headed = readRun(fd, run);
  ::close(fd);
  return headed;
}

bool listKeptRuns(std::vector<KeptRun>& runs, std::string& error) {
  const int folder = openFolder(false, error);
  // `error` must come in empty: a missing folder leaves it so and counts as success with no runs.
  if (folder < 0) return error.empty();
  for (const std::string& name : runNames(folder)) {
    const int fd = openRun(folder, name);
    if (fd < 0) continue;  // a link, another's file: not one of the player's runs
    KeptRun run;
    run.name = name;
    run.path = keptRunsFolder() + "/" + name;
    if (readRun(fd, run)) runs.push_back(std::move(run));
    ::close(fd);
  }
  ::close(folder);
  return true;
}

bool resolveReplayName(const std::string& given, const std::string& recordFile, std::string& path,
                       std::string& error) {
  // Anything but the two special words is taken as a path as it stands, with no check that it
  // exists.
  path = given;
  if (given != "last" && given != "best") return true;
  std::vector<KeptRun> runs;
  if (!listKeptRuns(runs, error)) return false;
  if (given == "last") {
    if (runs.empty()) {
      error = "no run is kept in " + keptRunsFolder() + " (a file named last is ./last)";
      return false;
    }
    path = runs.back().path;
    return true;
  }
  std::string name;
  float score = 0;
  if (!currentRecord(recordFile, name, score)) {
    error = "no record in " + recordFile + " to find the run of (a file named best is ./best)";
    return false;
  }
  // Goes from the newest run back, so when the same name and score were stored twice the later run
  // is found. The scores are compared exactly, with no tolerance.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    for (const RecordedResult& game : run->games) {
      if (game.recordStored && game.result.score == score && game.result.name == name) {
        path = run->path;
        return true;
      }
    }
  }
  error = "the run of the record " + cp866ToUtf8(name) + ", " + std::to_string(score) +
          " is not kept (a file named best is ./best)";
  return false;
}

bool replayHasGame(const std::vector<ScriptCommand>& script, int game, std::string& error) {
  int results = 0;
  bool headed = false;
  for (const ScriptCommand& command : script) {
    headed = headed || command.kind == ScriptCommand::kHead;
    if (command.kind == ScriptCommand::kResult) ++results;
  }
  if (!headed) {
    error = "--game N needs a recording with a head, which says where its games end";
    return false;
  }
  // The game under way when the recording stopped has no result line, hence the one extra: with 2
  // results, game 3 is accepted and game 4 refused.
  if (game <= results + 1) return true;
  error = "the recording has " + std::to_string(results + 1) + " games at most, not " +
          std::to_string(game);
  return false;
}

int printKeptGames() {
  std::vector<KeptRun> runs;
  std::string error;
  if (!listKeptRuns(runs, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  if (runs.empty()) std::printf("no runs are kept in %s\n", keptRunsFolder().c_str());
  for (const KeptRun& run : runs) {
    std::printf("%s  %-8s  %s%s\n", timeOfName(run.name).c_str(), run.head.frontEnd.c_str(),
                run.path.c_str(), run.ended ? "" : "  (cut short)");
    for (const RecordedResult& game : run.games) {
      std::printf("    game %d: %s\n", game.game,
                  describeResult(game.result, game.recordStored).c_str());
    }
  }
  return 0;
}

// Each early return leaves `kept_` unset and no recording open; the reason goes to standard error.
RunKeeping::RunKeeping(bool keep) {
  if (!keep) return;
  std::string error;
  folder_ = openFolder(true, error);
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "vurek: this run is not kept: %s\n", why.c_str());
  };
  if (folder_ < 0) {
    refuse(error);
    return;
  }
  // The older runs beyond the last ones go, but never one that stored a record.
  const std::vector<std::string> names = runNames(folder_);
  // Leaves room for the run about to be made: with a limit of 10 and 12 names, the oldest 3 are
  // looked at, and 9 stay beside the new one. Runs that stored a record stay on top of that
  // number. The addition stands on the left because subtracting from an unsigned size could wrap
  // round.
  for (std::size_t n = 0; n + (kKeptRuns - 1) < names.size(); ++n) {
    const int fd = openRun(folder_, names[n]);
    if (fd < 0) continue;
    KeptRun run;
    readRun(fd, run);
    ::close(fd);
    if (!run.recordSet()) ::unlinkat(folder_, names[n].c_str(), 0);
  }
  struct stat status {};
  // The file follows its folder: the group may read the run only if it may read the folder.
  const mode_t mode = ::fstat(folder_, &status) == 0 && (status.st_mode & S_IRGRP) ? 0640 : 0600;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "vurek-%Y%m%d-%H%M%S", &local);
  const std::string fileName = std::string(name) + "-" + std::to_string(::getpid()) + ".rec";
  // O_EXCL makes this fail rather than write over an existing run. The umask may narrow the mode
  // given here, so fchmod sets it once more afterwards.
  const int fd = ::openat(folder_, fileName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    refuse("cannot make " + keptRunsFolder() + "/" + fileName + ": " + std::strerror(errno));
    return;
  }
  ::fchmod(fd, mode);
  // Held for the run's life: a run whose lock is free has ended or was cut short.
  ::flock(fd, LOCK_EX | LOCK_NB);
  recorder_.openWritten(fd, folder_, fileName);
  kept_ = true;
}

RunKeeping::~RunKeeping() {
  std::string ignored;
  // The recorder was given the folder's descriptor, so it is closed before the folder is.
  recorder_.close(ignored);  // a failure was told as it happened
  if (folder_ >= 0) ::close(folder_);
}

}  // namespace vurek
