// The entry point: picks the host the game runs on and runs it.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "game/game.h"
#include "hosts/headless/script.h"

#ifdef VUREK_HAVE_WINDOW
#include "hosts/window/window.h"
#endif

namespace {

void printUsage() {
  std::puts(
      "usage: vurek [options]\n"
      "  --script FILE   run headless on a script of commands (- reads standard input)");
#ifdef VUREK_HAVE_WINDOW
  std::puts(vurek::windowOptionsHelp());
#endif
  std::puts(
      "  --help          show this help\n"
      "  --version       show the version");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage();
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vurek %s\n", VUREK_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--script") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "vurek: --script needs one file name\n");
      return 2;
    }
    return vurek::runScriptFile(argv[2], std::cin, std::cout, std::cerr, vurek::runGame);
  }
#ifdef VUREK_HAVE_WINDOW
  return vurek::runWindow(argc, argv, vurek::runGame);
#else
  if (argc == 1) {
    std::fprintf(stderr, "vurek: this build has no window; run a script with --script FILE\n");
    return 2;
  }
  std::fprintf(stderr, "vurek: unknown option %s (see --help)\n", argv[1]);
  return 2;
#endif
}
