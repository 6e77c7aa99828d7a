#pragma once
// The lines of a recording with a head, which carries the run's world with its keys, so that it
// replays the same in any folder, on any machine and front end, and checks itself as it plays:
//
//   head 2 program=V build=B seed=N speed=P front=F   the first command: the format's version,
//                   the program's version and build, the seed (timer ticks), the speed in per
//                   cent (not 100: the run was slowed or hurried) and the front end it ran in
//   file CALL PLACE done [N HEX]   a step on the record file and its outcome: CALL is open,
//   file CALL PLACE error CODE     read, close, create, write, reopen or discard; PLACE the
//   file reopen PLACE none         game's place (2010); a read gives its N bytes in hex; an
//                                  error is the game's code (53); reopen found no file
//   check C STATE                  the machine's state at checkpoint C (see below)
//   press SC CH [ctrl]             a press the key names cannot name: its scan code in two hex
//                                  digits, its character code (-1: none), Ctrl alone held
//   result G class=K rabbits=S record=R state=STATE name=TEXT
//                                  game G ended with class K, S rabbits, the name typed, and
//                                  R: stored (a new record in place), refused (a better one was
//                                  stored meanwhile) or no; STATE at the report
//   progress C                     the run had come to checkpoint C (a kept run writes one
//                                  every 200 ms of real time: a run cut short shows how far)
//   over status N | over closed    how the run ended: the program's own end with its status, or
//                                  an end asked for (the window closed); none: cut short
//
// STATE is SCREEN/CLOCK/KEYS/VALUES: the hashes of machineState() in 16 hex digits, the clock
// in nanoseconds. A script without a head has none of these lines and uses the folder's record
// file as it stands.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/witness.h"
#include "hosts/script/keynames.h"

namespace vurek {

// The version of the format this program writes and reads.
constexpr int kRecordingFormat = 2;

struct RecordingHead {
  int format = kRecordingFormat;
  std::string program;  // the version of the program that made it
  std::string build;
  std::uint32_t seed = 0;
  int speedPercent = 100;
  std::string frontEnd;
};

// The head of a recording made now by this build.
RecordingHead headOfThisBuild(std::uint32_t seed, int speedPercent, std::string frontEnd);

struct RecordedResult {
  int game = 0;
  GameResult result;
  bool recordStored = false;
  MachineState state;
};

std::string headLine(const RecordingHead& head);
std::string fileLine(const FileOutcome& outcome);
std::string checkLine(std::uint64_t checkpoint, const MachineState& state);
std::string resultLine(const RecordedResult& result);
// The script line of a press: a key name or typed text where the language has one, else a
// press line; empty for a press that delivers nothing and traps nothing.
std::string recordedPressLine(const KeyPress& press);

// The parsers of the words after the command's name; false with `why`.
bool parseHead(std::string_view rest, RecordingHead& head, std::string& why);
bool parseFileLine(std::string_view rest, FileOutcome& outcome, std::string& why);
bool parseCheck(std::string_view rest, std::uint64_t& checkpoint, MachineState& state,
                std::string& why);
bool parseResult(std::string_view rest, RecordedResult& result, std::string& why);
bool parsePress(std::string_view rest, KeyPress& press, std::string& why);

// What differs between two states, in words ("the screen", "the clock (1234 us here, 1240 us
// recorded)"); empty when none does.
std::string stateDifference(const MachineState& here, const MachineState& recorded);
// A result in words: "class 5, 12 rabbits, name "ABC", a new record stored".
std::string describeResult(const GameResult& result, bool recordStored);

}  // namespace vurek
