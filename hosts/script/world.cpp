/*
 * Holds a replayed game to its recording. The script runner's lines come in through recorded(),
 * which queues file steps and results; the game's own calls, serve() and gameEnded(), take them
 * from the front, so both sides must keep the same order. A mismatch goes to diverge(), which ends
 * serving and does not return. Recording is separate: taken() and gameEnded() feed the recorder,
 * if there is one, whether or not a replay is served.
 */
#include "hosts/script/world.h"

#include "console/keyboard.h"

namespace vurek {

namespace {

// "'open' at 2010"
std::string described(const FileOutcome& step) {
  // Only the call and the place matter here. In "file open 2010 done" `call` comes to 5 and
  // `place` to 10, which cuts out "open" and "2010".
  FileOutcome bare;
  bare.call = step.call;
  bare.location = step.location;
  const std::string line = fileLine(bare);  // "file open 2010 done"
  const std::size_t call = line.find(' ') + 1;
  const std::size_t place = line.find(' ', call) + 1;
  std::string text(1, '\'');
  text.append(line, call, place - 1 - call);
  text.append("' at ");
  text.append(line, place, line.find(' ', place) - place);
  return text;
}

std::string differ(const std::string& what) {
  return what + (what.find(", ") == std::string::npos ? " differs" : " differ");
}

}  // namespace

void RunWorld::diverge(const std::string& what) {
  // Cleared before the watcher is told, so that recorded() and replayOver() do nothing if they are
  // called from there or later. The throw is reached only when diverged() returns.
  serving_ = false;
  watcher_.diverged(checkpointsPassed(), games_ + 1, what);
  throw Diverged{};
}

void RunWorld::recorded(const ScriptCommand& command) {
  if (!serving_) return;
  switch (command.kind) {
    case ScriptCommand::kFile:
      outcomes_.push_back(command.file);
      break;
    case ScriptCommand::kResult:
      // Results may queue up ahead of the game: with games_ at 2 and one result waiting, the next
      // must be of game 4.
      if (command.result.game != games_ + 1 + static_cast<int>(results_.size())) {
        diverge("the recording's result of game " + std::to_string(command.result.game) +
                " is out of turn");
      }
      results_.push_back(command.result);
      break;
    case ScriptCommand::kCheck: {
      if (command.number != checkpointsPassed()) {
        diverge("the recording checks checkpoint " + std::to_string(command.number) + " here");
      }
      if (!outcomes_.empty()) {
        diverge("the game did not take the record file step " + described(outcomes_.front()));
      }
      const std::string what = stateDifference(machineState(), command.state);
      if (!what.empty()) diverge(differ(what));
      break;
    }
    default:
      break;
  }
}

void RunWorld::replayOver() {
  if (!serving_) return;
  if (!outcomes_.empty()) {
    diverge("the game did not take the record file step " + described(outcomes_.front()));
  }
  if (!results_.empty()) {
    diverge("the replay ended before game " + std::to_string(results_.front().game) +
            " ended as recorded");
  }
  serving_ = false;
}

FileOutcome RunWorld::serve(FileCall call, int location, std::size_t size) {
  FileOutcome asked;
  asked.call = call;
  asked.location = location;
  if (outcomes_.empty()) {
    diverge("the game took the record file step " + described(asked) +
            ", which the recording does not have here");
  }
  FileOutcome outcome = outcomes_.front();
  outcomes_.pop_front();
  if (outcome.call != call || outcome.location != location) {
    diverge("the game took the record file step " + described(asked) + " where the recording has " +
            described(outcome));
  }
  // A short read passes: 100 recorded bytes answer a request for 128, but 129 do not.
  if (outcome.bytes.size() > size) {
    diverge("the recording's read gives " + std::to_string(outcome.bytes.size()) +
            " bytes where the game asks for " + std::to_string(size));
  }
  return outcome;
}

void RunWorld::taken(const FileOutcome& outcome) {
  if (recorder_) recorder_->fileStep(checkpointsPassed(), outcome);
}

void RunWorld::gameEnded(const GameResult& result, bool recordStored) {
  // Counted first so that `here` carries this game's number. Each divergence below takes the count
  // back, because diverge() reports games_ + 1: at the end of the third game, 3 goes back to 2 and
  // game 3 is named.
  ++games_;
  const RecordedResult here{games_, result, recordStored, machineState()};
  if (recorder_) recorder_->gameEnded(checkpointsPassed(), here);
  if (!serving_) return;
  if (!outcomes_.empty()) {
    --games_;
    diverge("the game did not take the record file step " + described(outcomes_.front()));
  }
  if (results_.empty()) {
    --games_;
    diverge("the game ended where the recording has no end of a game");
  }
  const RecordedResult expected = results_.front();
  results_.pop_front();
  if (expected.result.playerClass != result.playerClass || expected.result.score != result.score ||
      expected.result.name != result.name ||
      expected.result.recordAnnounced != result.recordAnnounced ||
      expected.recordStored != recordStored) {
    --games_;
    diverge("the game ended with " + describeResult(result, recordStored) +
            ", the recording with " + describeResult(expected.result, expected.recordStored));
  }
  const std::string what = stateDifference(here.state, expected.state);
  if (!what.empty()) {
    --games_;
    diverge("at the game's end " + differ(what));
  }
  watcher_.gameVerified(expected);
}

}  // namespace vurek
