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

bool ScriptRecorder::open(const std::string& fileName, std::uint32_t ticks) {
  close();
  file_ = std::fopen(fileName.c_str(), "w");
  if (!file_) return false;
  mark_ = 0;
  line("# a run of vurek " VUREK_VERSION "; play it with vurek --script or --replay");
  line("ticks " + std::to_string(ticks));
  return true;
}

void ScriptRecorder::line(const std::string& text) {
  if (!file_) return;
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
}

void ScriptRecorder::runTo(std::uint64_t checkpoint) {
  // "run 0" would go on to the next checkpoint: at the same one nothing is written.
  if (checkpoint > mark_) line("run " + std::to_string(checkpoint - mark_));
  mark_ = checkpoint;
}

void ScriptRecorder::pressAtCheckpoint(std::uint64_t checkpoint, const KeyPress& press) {
  const std::string text = scriptLineFor(press);
  if (text.empty() || !file_) return;
  runTo(checkpoint);
  line(text);
}

void ScriptRecorder::pressWhileWaiting(std::uint64_t checkpoint, const KeyPress& press) {
  const std::string text = scriptLineFor(press);
  if (text.empty() || !file_) return;
  // "idle" runs on to the wait (or to an empty poll just before it, which is as good: no
  // checkpoint comes between them).
  runTo(checkpoint);
  line("idle");
  line(text);
}

void ScriptRecorder::programEnded() {
  line("end");
}

void ScriptRecorder::stoppedAt(std::uint64_t checkpoint) {
  runTo(checkpoint);
}

void ScriptRecorder::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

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
