/*
 * Switches on the wording of fatal errors and prints one start-up line when the record file is
 * absent. The composing is kept apart from the look at the process: startExplaining gathers the
 * current folder, the launcher's variable and the build-folder test, and missingRecordNotice turns
 * them into a line, or an empty string for silence.
 */
#include "hosts/realtime/explain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "console/failure.h"
#include "console/files.h"

namespace vurek {

namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// Whether the running program lies in a CMake build folder.
bool runsFromBuildFolder() {
  char program[PATH_MAX];
  // readlink does not end the text with a zero, so the string is built from the length it returns.
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return false;
  std::string path(program, static_cast<std::size_t>(length));
  path.erase(path.rfind('/') + 1);
  return exists(path + "CMakeCache.txt");
}

}  // namespace

std::string missingRecordNotice(const std::string& folder, bool launcher, bool buildFolder) {
  struct stat status {};
  // Placed elsewhere (the player's own record file), the file is looked for where it lies.
  const std::string placed = pathOfFile("vurek.ini");
  // The root folder counts as empty here, so the path becomes "/vurek.ini" and not "//vurek.ini".
  const std::string record =
      placed.front() == '/' ? placed : (folder == "/" ? "" : folder) + "/vurek.ini";
  // ENOENT alone counts as missing: after any other failure, such as a folder that may not be
  // searched, the file may still exist.
  if (::stat(record.c_str(), &status) == 0 || errno != ENOENT) return "";
  std::string line = "vurek: there is no record file " + record +
                     ": the game plays, but the first game will end with error 53";
  if (buildFolder) {
    line += "; bash tools/play.sh plays in a folder of its own with the starting record";
  } else if (launcher) {
    line += "; vurek-play puts the starting record there when the file is missing";
  }
  return line;
}

void startExplaining(bool readsRecordFile) {
  explainFailures(true);
  if (!readsRecordFile) return;
  const char* launcher = std::getenv("VUREK_STARTED_IN");
  char folder[PATH_MAX];
  if (!::getcwd(folder, sizeof folder)) return;
  const std::string notice =
      missingRecordNotice(folder, launcher != nullptr && *launcher != '\0', runsFromBuildFolder());
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
}

}  // namespace vurek
