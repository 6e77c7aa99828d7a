// The entry point: reads the command line and hands the game to the front end it picks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "game/game.h"
#include "hosts/headless/script.h"
#include "hosts/options/options.h"
#include "hosts/place/table.h"
#include "hosts/realtime/keeper.h"
#include "hosts/settings/settings.h"

#ifdef VUREK_HAVE_WINDOW
#include "hosts/window/window.h"
#endif
#ifdef VUREK_HAVE_TERMINAL
#include "hosts/terminal/terminal.h"
#endif

namespace {

// --script FILE [--record FILE], or --verify FILE.
int runHeadless(const vurek::Options& options) {
  vurek::RunSetup setup;
  const bool verifying = !options.verifyFile.empty();
  const std::string& file = verifying ? options.verifyFile : options.scriptFile;
  setup.name = file;
  setup.verifying = verifying;
  if (verifying && !options.scriptFile.empty()) {
    std::fprintf(stderr, "vurek: --verify plays its recording alone, not with --script\n");
    return 2;
  }
  setup.recordFile = options.recordFile;
  return vurek::runScriptFile(file, std::cin, std::cout, std::cerr, vurek::runGame, setup);
}

// The settings file, for the window and the terminal: -1 to go on, else the exit status.
int takeSettings(vurek::Options& options) {
  std::string error;
  if (!options.configFile.empty() && options.noConfig) {
    std::fprintf(stderr, "vurek: --config and --no-config exclude each other\n");
    return 2;
  }
  if (!vurek::keySettingsFit(options, error)) {
    std::fprintf(stderr, "vurek: --%s\n", error.c_str());
    return 2;
  }
  const bool named = !options.configFile.empty();
  const std::string path = named ? options.configFile : vurek::usualSettingsPath();
  if (options.writeConfig) {
    if (!vurek::writeSettingsFile(path, options, error)) {
      std::fprintf(stderr, "vurek: %s\n", error.c_str());
      return 2;
    }
    std::printf("vurek: wrote the settings to %s\n", path.c_str());
    return 0;
  }
  if (options.noConfig || path.empty()) return -1;
  vurek::readSettingsFile(path, named, options, options.settingsProblems);
  for (const std::string& problem : options.settingsProblems) {
    std::fprintf(stderr, "vurek: %s\n", problem.c_str());
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VUREK_SHARED_TABLE
  // Installed with the machine's record table: opened with the group the program is setgid to,
  // which then goes for good, before anything the user controls is read.
  const vurek::SharedTable table = vurek::takeSharedTable(VUREK_SHARED_TABLE);
#endif
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  vurek::Options options;
  std::string error;
  if (!vurek::parseOptions(arguments, options, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  // Started by the launcher, which plays in the data folder: files are named from where it started.
  if (const char* startedIn = std::getenv("VUREK_STARTED_IN")) {
    vurek::resolveFileOptions(options, startedIn);
  }
  if (options.help) {
    std::fputs(vurek::helpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("vurek %s\n", VUREK_VERSION);
    return 0;
  }
#ifdef VUREK_SHARED_TABLE
  if (table.descriptor >= 0 && !options.ownRecord && !options.watch) {
    vurek::playOnSharedTable(table);
  } else if (table.descriptor >= 0) {
    // The player's own record file, or a watcher's copy: the table is not touched.
    ::close(table.descriptor);
  } else if (!options.ownRecord) {
    std::fprintf(stderr,
                 "vurek: the machine's record table %s cannot be played on (%s): the game plays "
                 "on the player's own record file\n",
                 table.path.c_str(), table.problem.c_str());
  }
#endif
  if (options.games) return vurek::printKeptGames();
  if (!options.linkFile.empty()) return vurek::printLink(options.linkFile, std::cout, std::cerr);
  // --replay last, --replay best: kept runs.
  if (!options.replayFile.empty() &&
      !vurek::resolveReplayName(options.replayFile, "vurek.ini", options.replayFile, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  if (options.replayGame != 0 && options.replayFile.empty()) {
    std::fprintf(stderr, "vurek: --game N goes with --replay\n");
    return 2;
  }
  vurek::FrontEnd defaultFrontEnd = vurek::FrontEnd::window;
#ifdef VUREK_HAVE_TERMINAL
  // No display to open a window on, but a terminal to play in.
  if (vurek::terminalIsTheDefault()) defaultFrontEnd = vurek::FrontEnd::terminal;
#endif
  const vurek::FrontEnd frontEnd = options.chosen.value_or(defaultFrontEnd);
  if (!vurek::optionsFit(options, frontEnd, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  if (frontEnd != vurek::FrontEnd::headless) {
    if (const int status = takeSettings(options); status >= 0) return status;
  }
  switch (frontEnd) {
    case vurek::FrontEnd::headless:
      return runHeadless(options);
    case vurek::FrontEnd::window:
#ifdef VUREK_HAVE_WINDOW
      return vurek::runWindowWith(options, vurek::runGame);
#else
      std::fprintf(stderr, "vurek: this build has no window; run a script with --script FILE\n");
      return 2;
#endif
    case vurek::FrontEnd::terminal:
#ifdef VUREK_HAVE_TERMINAL
      return vurek::runTerminalWith(options, vurek::runGame);
#else
      std::fprintf(stderr, "vurek: this build has no terminal front end\n");
      return 2;
#endif
  }
  return 2;
}
