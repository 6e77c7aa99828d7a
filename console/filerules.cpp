#include "console/filerules.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace vurek {

namespace {

// How many symbolic links are followed before the name counts as a loop (as the kernel does).
constexpr int kMostLinks = 40;

std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& part) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(part);
  return path;
}

// The names between the slashes of `path`, in order, pushed to the front of `parts`.
void pushPartsInFront(const std::string& path, std::deque<std::string>& parts) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) found.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  for (auto part = found.rbegin(); part != found.rend(); ++part) parts.push_front(*part);
}

bool sharedFolder(const struct stat& folder) {
  const mode_t shared = S_ISVTX | S_IWOTH;
  return S_ISDIR(folder.st_mode) && (folder.st_mode & shared) == shared;
}

// Whether the symbolic link `link`, found in the folder `folderName`, may be followed.
bool mayFollow(const struct stat& link, const std::string& folderName) {
  struct stat folder {};
  if (::stat(folderName.c_str(), &folder) != 0) return false;
  if (!sharedFolder(folder)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

}  // namespace

int followLinksWhereAllowed(const std::string& name, std::string& target, std::string& why) {
  why.clear();
  // `done` is the part of the name looked at so far, without symbolic links.
  std::string done = !name.empty() && name.front() == '/' ? "/" : "";
  std::deque<std::string> rest;
  pushPartsInFront(name, rest);
  for (int links = 0; !rest.empty();) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    const std::string path = joined(done, part);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      // What is not there yet is the name as it stands: opening it says what is missing.
      const int error = errno;
      target = path;
      for (const std::string& later : rest) target = joined(target, later);
      return error == ENOENT ? 0 : error;
    }
    if (!S_ISLNK(status.st_mode)) {
      done = path;
      continue;
    }
    if (++links > kMostLinks) return ELOOP;
    if (!mayFollow(status, done.empty() ? "." : done)) {
      why = "the symbolic link " + path +
            " is in a folder shared by everyone (sticky, writable by all) and belongs neither to "
            "the player nor to the folder's owner, and is not followed";
      return EACCES;
    }
    std::vector<char> buffer(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) +
                             2);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) >= buffer.size()) return ENAMETOOLONG;
    const std::string link(buffer.data(), static_cast<std::size_t>(length));
    if (link.empty()) return ENOENT;
    if (link.front() == '/') done.assign(1, '/');
    pushPartsInFront(link, rest);
  }
  target = done.empty() ? "." : done;
  return 0;
}

bool sharedFolderHardLinkRefused(const std::string& name, const struct stat& status,
                                 std::string& why) {
  // Whose the link is cannot be told: the player's own file is just the one another player's
  // link would reach, so no file with more than one link is written there, whoever owns it.
  if (status.st_nlink <= 1) return false;
  struct stat folder {};
  if (::stat(folderOf(name).c_str(), &folder) != 0 || !sharedFolder(folder)) return false;
  why =
      "it has more than one name (hard links) and lies in a folder shared by everyone (sticky, "
      "writable by all), where another player may have made the link to a file of the player's";
  return true;
}

std::string refusedDevice(const struct stat& status) {
  if (S_ISBLK(status.st_mode)) {
    return "it is a block device (a disk or a part of one), whose data would be overwritten";
  }
  if (!S_ISCHR(status.st_mode)) return "";
  const unsigned int major = major(status.st_rdev);
  const unsigned int minor = minor(status.st_rdev);
  // The machine's memory and ports.
  if (major == 1 && (minor == 1 || minor == 2 || minor == 4)) {
    return "it is a device of the machine's memory, which would be overwritten";
  }
  // A disk reached as a character device: SCSI generic, flash memory, NVMe and raw devices.
  const std::string device =
      "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/subsystem";
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink(device.c_str(), buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  std::string subsystem(buffer.data(), static_cast<std::size_t>(length));
  subsystem = subsystem.substr(subsystem.rfind('/') + 1);
  for (const char* disk : {"scsi_generic", "bsg", "mtd", "ubi", "nvme", "nvme-generic", "raw"}) {
    if (subsystem == disk) {
      return "it is a character device of a disk (" + subsystem +
             "), whose data would be overwritten";
    }
  }
  return "";
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &before_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  ::sigaction(SIGXFSZ, &before_, nullptr);
}

}  // namespace vurek
