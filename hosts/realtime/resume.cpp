#include "hosts/realtime/resume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/witness.h"
#include "hosts/realtime/pauseband.h"
#include "hosts/script/recorder.h"

namespace vurek {

namespace {

// A kept run longer than this is no run of this program.
constexpr off_t kLongestRun = 64 << 20;

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// What a run's lines say about it.
enum class Verdict { kOffer, kFinished, kNotInGame, kAsked, kOtherVersion, kDamaged };

// Whether a file step left a file of the record open (+1), closed one (-1), or neither.
int filesOpened(const FileOutcome& step) {
  if (step.error != 0) return 0;  // the program stopped there
  switch (step.call) {
    case FileCall::kOpen:
    case FileCall::kCreate:
      return 1;
    case FileCall::kReopen:
      return step.none ? 0 : 1;
    case FileCall::kClose:
    case FileCall::kDiscard:
      return -1;
    case FileCall::kRead:
    case FileCall::kWrite:
      return 0;
  }
  return 0;
}

// The index of the first of the record file steps that the run's end left unfinished (a file
// still open: the results' reading, or a save, cut short inside), or the script's size.
std::size_t unfinishedFileSteps(const std::vector<ScriptCommand>& script) {
  std::size_t first = script.size();
  int open = 0;
  for (std::size_t n = 0; n < script.size(); ++n) {
    if (script[n].kind != ScriptCommand::kFile) continue;
    if (open == 0) first = n;
    open = std::max(0, open + filesOpened(script[n].file));
  }
  return open > 0 ? first : script.size();
}

// The byte offset of line `line` (from 1) of `text`.
std::size_t offsetOfLine(std::string_view text, int line) {
  std::size_t at = 0;
  for (int n = 1; n < line && at != std::string::npos; ++n) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? text.size() : at;
}

Verdict judge(const std::string& text, std::vector<ScriptCommand>& script, std::int64_t& goesOnFrom,
              std::string& why) {
  const std::string life = kRunLifeLine;
  const std::string head = std::string(kRecordingFirstLine) + VUREK_VERSION;
  // Not begun (killed before its first line) or not a run at all: nothing to say.
  if (!startsWith(text, kRecordingFirstLine)) return Verdict::kNotInGame;
  const std::size_t firstEnd = text.find('\n');
  const std::string first = text.substr(0, firstEnd);
  if (!startsWith(first, head) || (first.size() > head.size() && first[head.size()] != ';')) {
    return Verdict::kOtherVersion;
  }
  // A last line without its end was cut off as it was written.
  const std::size_t lastEnd = text.rfind('\n');
  const std::string_view whole = lastEnd == std::string::npos
                                     ? std::string_view()
                                     : std::string_view(text).substr(0, lastEnd + 1);
  bool inGame = false;
  bool asked = false;
  // (Read as a text, not a stream: the page, which reads runs too, has no streams.)
  for (std::size_t at = 0; at < whole.size();) {
    const std::size_t end = whole.find('\n', at);
    const std::string_view line = whole.substr(at, end - at);
    at = end + 1;
    if (line == "end" || startsWith(line, "over ")) return Verdict::kFinished;
    asked = startsWith(line, life + "asked");
    if (line == life + "game") inGame = true;
    if (line == life + "results") inGame = false;
  }
  if (asked) return Verdict::kAsked;
  if (!inGame) return Verdict::kNotInGame;
  script.clear();
  if (!readScript(whole, script, why)) return Verdict::kDamaged;
  goesOnFrom = static_cast<std::int64_t>(whole.size());
  if (const std::size_t unfinished = unfinishedFileSteps(script); unfinished < script.size()) {
    goesOnFrom = static_cast<std::int64_t>(offsetOfLine(whole, script[unfinished].line));
    script.resize(unfinished);
  }
  return Verdict::kOffer;
}

struct Candidate {
  std::string path;
  std::int64_t modified;
};

}  // namespace

CutRun::CutRun(CutRun&& other) noexcept
    : path(std::move(other.path)),
      fd(std::exchange(other.fd, -1)),
      script(std::move(other.script)),
      goesOnFrom(other.goesOnFrom),
      modifiedSeconds(other.modifiedSeconds) {}

CutRun& CutRun::operator=(CutRun&& other) noexcept {
  if (this != &other) {
    giveBack(*this);
    path = std::move(other.path);
    fd = std::exchange(other.fd, -1);
    script = std::move(other.script);
    goesOnFrom = other.goesOnFrom;
    modifiedSeconds = other.modifiedSeconds;
  }
  return *this;
}

CutRun::~CutRun() {
  giveBack(*this);
}

void giveBack(CutRun& run) {
  if (run.fd >= 0) ::close(run.fd);  // the lock goes with it
  run.fd = -1;
}

CutRun findCutRun(const std::string& folder, std::int64_t nowSeconds, std::string& notes) {
  CutRun found;
  struct stat about {};
  if (folder.empty() || ::lstat(folder.c_str(), &about) != 0) return found;  // nothing kept
  if (S_ISLNK(about.st_mode) || !S_ISDIR(about.st_mode) || about.st_uid != ::getuid()) {
    notes +=
        "vurek: " + folder + " is not a folder of your own: no game cut short there is offered\n";
    return found;
  }
  std::vector<Candidate> candidates;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = folder + "/" + entry->d_name;
      struct stat file {};
      if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
      if (nowSeconds - file.st_mtime > kOfferedForSeconds) continue;
      candidates.push_back({path, static_cast<std::int64_t>(file.st_mtime)});
    }
    ::closedir(dir);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
  for (const Candidate& candidate : candidates) {
    const int fd =
        ::open(candidate.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    CutRun run;
    run.fd = fd;
    run.path = candidate.path;
    run.modifiedSeconds = candidate.modified;
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::getuid() ||
        file.st_size > kLongestRun) {
      continue;
    }
    // A game that runs (or another start asking about it) holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    std::string text(static_cast<std::size_t>(file.st_size), '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    if (got < 0) continue;
    text.resize(static_cast<std::size_t>(got));
    std::string why;
    switch (judge(text, run.script, run.goesOnFrom, why)) {
      case Verdict::kOffer:
        return run;
      case Verdict::kOtherVersion:
        notes += "vurek: the game cut short in " + candidate.path +
                 " is not offered: another version of the program played it\n";
        break;
      case Verdict::kDamaged:
        notes +=
            "vurek: the game cut short in " + candidate.path + " is not offered: " + why + "\n";
        break;
      case Verdict::kFinished:
      case Verdict::kNotInGame:
      case Verdict::kAsked:
        break;
    }
  }
  return found;
}

bool markAsked(CutRun& run, bool yes, std::string& error) {
  auto failed = [&](int why) {
    error = "cannot note the answer in " + run.path + ": " + std::strerror(why);
    return false;
  };
  struct stat file {};
  if (::fstat(run.fd, &file) != 0) return failed(errno);
  // Back to the end of the last whole line.
  off_t end = file.st_size;
  char byte = '\n';
  while (end > 0 && ::pread(run.fd, &byte, 1, end - 1) == 1 && byte != '\n') --end;
  // The steps the game takes again go: the run grows on from before them.
  if (yes && run.goesOnFrom >= 0 && run.goesOnFrom < end) end = run.goesOnFrom;
  if (end != file.st_size && ::ftruncate(run.fd, end) != 0) return failed(errno);
  const std::string line = std::string(kRunLifeLine) + "asked " + (yes ? "yes" : "no") + "\n";
  const ssize_t put = ::pwrite(run.fd, line.data(), line.size(), end);
  if (put != static_cast<ssize_t>(line.size())) {
    const int why = put < 0 ? errno : ENOSPC;
    [[maybe_unused]] const int ignored = ::ftruncate(run.fd, end);
    return failed(why);
  }
  if (::fsync(run.fd) != 0) return failed(errno);
  return true;
}

const std::string& offerBandText() {
  static const std::string text = bandText("Игра прервана. Продолжить? Д - да, Н - нет");
  return text;
}

int offerAnswerOf(int character) {
  switch (character) {
    case 0x84:  // Д
    case 0xA4:  // д
    case 'y':
    case 'Y':
      return 1;
    case 0x8D:  // Н
    case 0xAD:  // н
    case 'n':
    case 'N':
      return 0;
    default:
      return -1;
  }
}

}  // namespace vurek
