/*
 * Gathers trace lines under a mutex and writes them out in one go; on_ and file_ are read without
 * the lock, so start must come before other threads add.
 */
#include "hosts/window/trace.h"

#include <time.h>

#include <fstream>

namespace vurek {

void Trace::start(const std::string& file) {
  file_ = file;
  on_ = !file.empty();
}

void Trace::add(std::string line) {
  if (!on_) return;
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

void Trace::write() {
  if (!on_) return;
  std::ofstream out(file_);
  std::lock_guard lock(mutex_);
  for (const std::string& line : lines_) out << line << "\n";
}

std::int64_t threadCpuNanos() {
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec;
}

}  // namespace vurek
