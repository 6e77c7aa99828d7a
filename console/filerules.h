#pragma once
// The rules that every file the program writes keeps: the record file, the script driver's
// pictures and the window's recordings. Which symbolic links are followed in a folder shared by
// everyone, which devices are never written, and the file size limit that fails a write instead
// of ending the program.
#include <sys/stat.h>

#include <csignal>
#include <string>

namespace vurek {

// Follows the symbolic links of `name`, every one met on the way and not only the last name's,
// where they may be followed: in a folder that everybody may write and that is sticky (a shared
// folder such as /tmp), only a link of the player's own or of the folder's owner, as the
// kernel's rule for such folders has it, whatever that rule is set to on the machine; another
// player's link there would let them choose which of this player's files the program writes.
// `target` is the name with every link followed (the file need not exist). Returns 0, or the
// errno of the failure: EACCES for a link that is not followed, with the reason in `why`.
int followLinksWhereAllowed(const std::string& name, std::string& target, std::string& why);

// Whether the file `status` (of the file at `name`, not a symbolic link) lies in a shared
// sticky folder and has more than one link: another player may have made that link to a file of
// the player's (where the kernel does not keep them from it), and writing it would write that
// file. Sets `why` when it does.
bool sharedFolderHardLinkRefused(const std::string& name, const struct stat& status,
                                 std::string& why);

// Why a file that is not a regular file is never written: a block device or a character device
// of a disk (whose bytes would be overwritten); "" for pipes, terminals, /dev/null and the other
// character devices, which take the bytes as they come.
std::string refusedDevice(const struct stat& status);

// Keeps SIGXFSZ from ending the program while it lives: a write beyond the file size limit
// fails (EFBIG) like any other failed write.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction before_ {};
};

}  // namespace vurek
