/*
 * Opens the machine's record table with the group a setgid start lends, gives that group up for
 * good, and only then judges the open file. The descriptor keeps its read and write access after
 * the group is gone, so taking the table comes first and playing on it second. A table that cannot
 * be used comes back with its reason in `problem`; failing to read or drop the groups ends the
 * program.
 */
#include "hosts/place/table.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/files.h"

namespace vurek {

namespace {

bool onTable = false;

// Why the file open as `descriptor` is not the table the group `group` keeps, or "".
std::string notTheTable(int descriptor, gid_t group) {
  // Asks the open descriptor, not the path, so the answers hold for the very file that will be
  // written.
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  if (status.st_nlink != 1) return "it has more than one link";
  if (status.st_uid != 0) return "root does not own it";
  if (status.st_gid != group) return "it does not belong to the program's group";
  const struct group* games = ::getgrnam("games");
  if (games == nullptr || games->gr_gid != group) return "the program's group is not games";
  return "";
}

}  // namespace

SharedTable takeSharedTable(const char* path) {
  SharedTable table;
  table.path = path;
  gid_t real = 0, effective = 0, saved = 0;
  if (::getresgid(&real, &effective, &saved) != 0) {
    std::fprintf(stderr, "vurek: cannot read the program's groups: %s\n", std::strerror(errno));
    std::exit(1);
  }
  // A player whose real group is already games gains nothing, and so gets no table.
  const bool gained = effective != real;
  int error = 0;
  if (gained) {
    // O_NONBLOCK keeps the open from waiting on a device or the like; it is cleared below once the
    // file proves regular.
    table.descriptor = ::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Kept now, since the group calls below may overwrite errno.
    error = errno;
  }
  // The group goes at once, whatever became of the table, and for good: saved group included.
  gid_t realNow = 0, effectiveNow = 0, savedNow = 0;
  if (::setresgid(real, real, real) != 0 || ::getresgid(&realNow, &effectiveNow, &savedNow) != 0 ||
      realNow != real || effectiveNow != real || savedNow != real) {
    std::fprintf(stderr, "vurek: cannot give up the program's group: %s\n", std::strerror(errno));
    std::exit(1);
  }
  if (!gained) {
    table.problem = "the program is not setgid games";
    return table;
  }
  if (table.descriptor < 0) {
    table.problem = std::strerror(error);
    return table;
  }
  table.problem = notTheTable(table.descriptor, effective);
  if (table.problem.empty()) {
    const int flags = ::fcntl(table.descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(table.descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      table.problem = std::strerror(errno);
    }
  }
  if (!table.problem.empty()) {
    ::close(table.descriptor);
    table.descriptor = -1;
  }
  return table;
}

void playOnSharedTable(const SharedTable& table) {
  bindFileToDescriptor("vurek.ini", table.descriptor, table.path);
  // From here playInDataFolderWhenMissing leaves vurek.ini bound to the table.
  onTable = true;
}

bool playsOnSharedTable() {
  return onTable;
}

}  // namespace vurek
