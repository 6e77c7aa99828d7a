// The record file and the name entry.
#include "game/game.h"

namespace vurek {

void openRecordFile() {}
void readRecordLines() {}
void closeRecordFile() {}
void writeRecordFile(const std::string&, float) {}
std::string askName(const std::string&) { return ""; }

}  // namespace vurek
