// The script language's parser, under names of its own here (scriptio.h renames the window's).
#include "hosts/script/command.h"
namespace vurek {
using ParsedCommand = ScriptCommand;
inline bool parseScript(std::istream& in, std::vector<ParsedCommand>& commands,
                        std::string& error) {
  return readScript(in, commands, error);
}
}  // namespace vurek

#include "hosts/window/scriptio.h"

namespace vurek {

bool readScript(std::istream& in, std::vector<ScriptCommand>& commands, std::string& error) {
  std::vector<ParsedCommand> parsed;
  if (!parseScript(in, parsed, error)) return false;
  for (ParsedCommand& from : parsed) {
    ScriptCommand command;
    command.line = from.line;
    command.number = from.number;
    command.presses = std::move(from.presses);
    command.text = std::move(from.text);
    switch (from.kind) {
      case ParsedCommand::kTicks:
        command.kind = ScriptCommand::kTicks;
        break;
      case ParsedCommand::kPress:
        command.kind = ScriptCommand::kPress;
        break;
      case ParsedCommand::kRun:
        command.kind = ScriptCommand::kRun;
        break;
      case ParsedCommand::kSteps:
        command.kind = ScriptCommand::kSteps;
        break;
      case ParsedCommand::kIdle:
        command.kind = ScriptCommand::kIdle;
        break;
      case ParsedCommand::kWait:
        command.kind = ScriptCommand::kWait;
        break;
      case ParsedCommand::kEnd:
        command.kind = ScriptCommand::kEnd;
        break;
      default:
        command.kind = ScriptCommand::kIgnored;  // what a script prints, the window shows
        break;
    }
    commands.push_back(std::move(command));
  }
  return true;
}

}  // namespace vurek
