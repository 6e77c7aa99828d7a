#include "hosts/headless/png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "console/filerules.h"
#include "console/screen.h"

namespace vurek {

namespace {

// Fails with errno's text.
bool failWith(int why, std::string& error) {
  error = std::strerror(why);
  return false;
}

std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes all of `bytes` to `fd`; false with errno set.
bool writeAll(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    if (wrote == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// A pipe, a device or anything else that is not a regular file takes the bytes as they are: it
// is opened without being created or cut, and without waiting for a reader that is not there.
bool writeDirectly(const std::string& target, const struct stat& seen,
                   const std::vector<unsigned char>& bytes, std::string& error) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO) {
    error = "nothing reads from it";
    return false;
  }
  if (fd < 0) return failWith(errno, error);
  struct stat opened {};
  bool written = false;
  if (::fstat(fd, &opened) != 0) {
    failWith(errno, error);
  } else if (S_ISREG(opened.st_mode) || !sameFile(opened, seen)) {
    // Another file since it was looked at: a regular file is never written over in place.
    error = "the file changed while it was written";
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
             !writeAll(fd, bytes)) {
    failWith(errno, error);
  } else {
    written = true;
  }
  if (::close(fd) != 0 && written) {
    written = false;
    failWith(errno, error);
  }
  return written;
}

// A new file beside `target`, in the same folder so that a rename can put it in its place.
int createBeside(const std::string& target, std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  const std::string folder = folderOf(target);
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    name = folder + "/." + base + "." + suffix + ".new";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A regular file, or a name where none is yet: the picture goes to a new file beside it, which
// takes the old file's owner and mode where it can and is renamed over it once it is whole on
// the disk. A failure leaves what was there before as it was.
bool replaceFile(const std::string& target, const struct stat* old,
                 const std::vector<unsigned char>& bytes, std::string& error) {
  std::string temporary;
  const int fd = createBeside(target, temporary);
  if (fd < 0) return failWith(errno, error);
  int why = 0;
  if (old) {
    // The owner only where the player may give it (root, or a group of the player's); the mode
    // always, after the owner, which would clear the set-ID bits.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, old->st_uid, -1);
    if (::fchmod(fd, old->st_mode & 07777) != 0) why = errno;
  }
  if (why == 0 && (!writeAll(fd, bytes) || ::fsync(fd) != 0)) why = errno;
  if (::close(fd) != 0 && why == 0) why = errno;
  if (why == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) why = errno;
  if (why == 0) return true;
  ::unlink(temporary.c_str());
  return failWith(why, error);
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes,
               std::string& error) {
  // The name of the file itself, where a new one is made beside it; the links on the way are
  // followed as the record file's are.
  std::string target;
  if (const int why = followLinksWhereAllowed(path, target, error); why != 0) {
    return error.empty() ? failWith(why, error) : false;
  }
  // What the name stands for as the kernel follows it (also through links of /proc, such as
  // /dev/stdout).
  struct stat through {};
  const bool exists = ::stat(path.c_str(), &through) == 0;
  if (!exists && errno != ENOENT) return failWith(errno, error);
  if (exists && S_ISDIR(through.st_mode)) return failWith(EISDIR, error);
  if (exists && !S_ISREG(through.st_mode)) {
    error = refusedDevice(through);
    return error.empty() && writeDirectly(path, through, bytes, error);
  }
  // A regular file, or none.
  struct stat found {};
  const bool targetExists = ::lstat(target.c_str(), &found) == 0;
  if (!targetExists && errno != ENOENT) return failWith(errno, error);
  if (targetExists != exists || (exists && !sameFile(found, through))) {
    error = "the file changed while it was written";
    return false;
  }
  return replaceFile(target, exists ? &found : nullptr, bytes, error);
}

}  // namespace

bool writePicturePng(const Display& shown, const std::string& path, std::string& error) {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
  renderPicture(shown, rgb.data());
  std::vector<png_byte> rows(rgb.size() * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    rows[i * 3] = static_cast<png_byte>(rgb[i] >> 16);
    rows[i * 3 + 1] = static_cast<png_byte>(rgb[i] >> 8);
    rows[i * 3 + 2] = static_cast<png_byte>(rgb[i]);
  }

  // The whole file is made in memory first: nothing is opened until it is ready.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPictureWidth;
  image.height = kPictureHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<unsigned char> bytes;
  if (png_image_write_get_memory_size(image, size, 0, rows.data(), kPictureWidth * 3, nullptr)) {
    bytes.resize(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rows.data(), kPictureWidth * 3,
                                   nullptr)) {
      bytes.clear();
    }
  }
  if (bytes.empty()) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  bytes.resize(size);

  const FileSizeSignalIgnored sizeLimitFails;
  return writeFile(path, bytes, error);
}

}  // namespace vurek
