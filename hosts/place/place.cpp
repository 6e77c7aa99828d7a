#include "hosts/place/place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/files.h"
#include "hosts/place/table.h"

namespace vurek {

namespace {

constexpr char kRecordName[] = "vurek.ini";

std::string kept;  // the band's words

std::string currentFolder() {
  char folder[PATH_MAX];
  return ::getcwd(folder, sizeof folder) ? std::string(folder) : std::string();
}

// Makes the folder and those above it that are missing, for the player alone (as the data
// folders' convention has it). Returns 0 or the errno of the failure.
int makeFolders(const std::string& folder) {
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = folder.find('/', slash + 1);
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// Puts the starting record into `folder` unless a vurek.ini is there: written whole under a name
// of its own first, then linked to its name, so that the name never stands for half a file and
// one made meanwhile by another game stays. Returns 0 or the errno of the failure; `made` says
// whether this call made it.
int placeStartingRecord(const std::string& folder, bool& made) {
  made = false;
  const std::string record = folder + "/" + kRecordName;
  struct stat status {};
  if (::lstat(record.c_str(), &status) == 0) return 0;
  if (errno != ENOENT) return errno;
  std::string temporary = folder + "/.vurek.ini.XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return errno;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string bytes = startingRecord();
  int error = 0;
  if (::fchmod(descriptor, 0666 & ~mask) != 0 ||
      ::write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(descriptor) != 0) {
    error = errno != 0 ? errno : EIO;
  }
  ::close(descriptor);
  if (error == 0 && ::link(temporary.c_str(), record.c_str()) == 0) {
    made = true;
  } else if (error == 0 && errno != EEXIST) {
    error = errno;
  }
  ::unlink(temporary.c_str());
  return error;
}

// The path as the player would type it: the home folder as "~".
std::string shortened(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home || std::strcmp(home, "/") == 0) return path;
  const std::string prefix = std::string(home) + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? "~/" + path.substr(prefix.size()) : path;
}

}  // namespace

std::string playerDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored, as the convention says.
  if (data && data[0] == '/') return std::string(data) + "/vurek";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return "";
  return std::string(home) + (std::strcmp(home, "/") == 0 ? "" : "/") + ".local/share/vurek";
}

void playInDataFolderWhenMissing() {
  struct stat status {};
  const bool here = ::lstat(kRecordName, &status) == 0 || errno != ENOENT;
  if (playsOnSharedTable()) {
    if (here) {
      std::fprintf(stderr,
                   "vurek: the game plays on the machine's record table %s; --own-record plays on "
                   "the vurek.ini here\n",
                   pathOfFile(kRecordName).c_str());
    }
    return;
  }
  if (here) return;
  const std::string folderHere = currentFolder();
  const std::string folder = playerDataFolder();
  int error = folder.empty() ? ENOENT : makeFolders(folder);
  bool made = false;
  if (error == 0) error = placeStartingRecord(folder, made);
  std::string line;
  if (error != 0) {
    line = folder.empty() ? "vurek: there is no vurek.ini here, and no data folder of the player "
                            "to play in instead (HOME is not set)"
                          : "vurek: there is no vurek.ini here, and the player's data folder " +
                                folder + " cannot be used: " + std::strerror(error);
    kept = "Здесь нет vurek.ini, и папки игрока нет:\nпервая игра кончится ошибкой 53";
  } else {
    const std::string record = folder + "/" + kRecordName;
    placeFile(kRecordName, record);
    line = "vurek: there is no vurek.ini in " + (folderHere.empty() ? "this folder" : folderHere) +
           ": the game plays on the player's own record file " + record +
           (made ? ", made now from the starting record" : "");
    kept = "Здесь нет vurek.ini. Рекорды - в файле игрока:\n" + shortened(record);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

const std::string& startNotice() {
  return kept;
}

std::vector<std::string> withStartNotice(std::vector<std::string> lines) {
  for (std::size_t from = 0; !kept.empty() && from <= kept.size();) {
    std::size_t end = kept.find('\n', from);
    if (end == std::string::npos) end = kept.size();
    lines.push_back(kept.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

}  // namespace vurek
