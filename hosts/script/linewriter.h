#pragma once
// Writes a recording's lines to its file on a thread of its own, so that a stalled disk (an NFS
// home, a full one) never holds up the game's thread: the game only appends to a buffer under a
// lock; the writer wakes at a line's coming and writes 200 ms later what has come by then, so a
// line reaches the file within about that, and nothing wakes while nothing is written. A write
// that fails ends the writing: the file is removed (the run is not kept), or kept as far as it
// was written (a run that goes on after its cut), and one line on standard error says so.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vurek {

class LineWriter {
 public:
  // Takes `fd` (open for writing) and the name to remove it by on a failure (relative to
  // `folderFd`, which it does not take), or only to name it by, with kKeepOnFailure: a run that
  // goes on after its cut keeps the lines it held.
  static constexpr int kKeepOnFailure = -1;
  LineWriter(int fd, int folderFd, std::string name);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // Writes what is left and closes the file (close()).
  ~LineWriter();

  // Any thread: the line and its line end, to be written.
  void push(const std::string& line);
  // Writes what is left, stops the thread, closes the file; false with `why` when the file
  // could not be written whole (it was removed, and standard error told).
  bool close(std::string& why);

 private:
  void run();
  void write(const std::string& bytes);

  int fd_;
  int folderFd_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;   // under mutex_
  bool closing_ = false;  // under mutex_
  bool closed_ = false;
  int error_ = 0;  // the writer thread's, read after the join
  std::thread thread_;
};

}  // namespace vurek
