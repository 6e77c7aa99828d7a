#pragma once
// The ending sequence, the one way the program ends, and the frame that runs a program.
#include <string>

namespace vurek {

class Host;

// Thrown by the ending sequence to leave the game; only runProgram catches it.
struct ProgramEnd {
  int status;
};

// The ending sequence: waits for the tones, closes the files, gives the display and keyboard
// back and leaves the program with `status`.
[[noreturn]] void endProgram(int status);

// Whether the program has ended and with what status.
bool programEnded();
int exitStatus();

// Resets the console and runs `program` on `host` until it ends; returns the exit status. On
// every way out, also an exception of the host's passing through, the files are closed and the
// console is left on no host.
int runProgram(Host& host, void (*program)());

}  // namespace vurek
