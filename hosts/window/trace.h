#pragma once
// The window's trace (--trace FILE): timings of start-up, steps, keys and frames for the
// benchmarks and tests, one "name value..." line each, kept in memory and written at the end.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vurek {

class Trace {
 public:
  // Starts tracing into `file`; an empty name traces nothing.
  void start(const std::string& file);
  bool on() const { return on_; }
  // Any thread.
  void add(std::string line);
  // Writes the lines to the file.
  void write();

 private:
  bool on_ = false;
  std::string file_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// CPU time the calling thread has used.
std::int64_t threadCpuNanos();

}  // namespace vurek
