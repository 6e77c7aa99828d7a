// What waking every few milliseconds costs on this machine, with nothing else to do: a process
// that only sleeps in epoll_wait() on standard input, as the terminal does between the pacer's
// stops. Prints its share of one core. Usage: terminal_wake_floor PERIOD_MS SECONDS
#include <sys/epoll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: terminal_wake_floor PERIOD_MS SECONDS\n");
    return 2;
  }
  const int period = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const int watch = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = STDIN_FILENO;
  epoll_ctl(watch, EPOLL_CTL_ADD, STDIN_FILENO, &event);
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  long wakes = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         seconds) {
    epoll_event ready[1];
    epoll_wait(watch, ready, 1, period);
    ++wakes;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf("%.3f %ld\n", 100.0 * cpu / wall, wakes);
  close(watch);
  return 0;
}
