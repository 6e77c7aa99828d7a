#pragma once
// The seam between the console and what runs it: the host, which is the real-time core (under
// the window, the terminal and the page) or the headless script driver. The console calls the
// host; the game never does.
#include <cstdint>

namespace vurek {

struct Tone;
enum class KeyWait : int;

class Host {
 public:
  virtual ~Host() = default;

  // The game stands at the checkpoint asked for with stopAtCheckpoint(), before that checkpoint
  // looks at the keys: keys pressed here are seen by it.
  virtual void atCheckpoint() = 0;
  // The game waits for a key (the name entry) and the buffer is empty. Returns when a key may
  // have arrived or a break was requested.
  virtual void awaitKey() = 0;
  // Timer ticks since midnight, read once to seed the random generator.
  virtual std::uint32_t timerTicksSinceMidnight() = 0;

  // The console has been reset and the program is about to start.
  virtual void programStarting() {}
  // pollKey found the buffer empty.
  virtual void pollFoundNothing() {}
  // hideKeyLine ran: the first step of a play step.
  virtual void keyLineHidden() {}
  // The game said what the player's keys are for from now on (announceKeyWait).
  virtual void keyWaitAnnounced(KeyWait wait) { (void)wait; }
  // The picture or its colours changed.
  virtual void pictureChanged() {}
  // A tone was queued.
  virtual void toneQueued(const Tone&) {}
  // The virtual clock was moved on without checkpoints (waiting for the speaker); a host that
  // keeps real time waits until it has caught up.
  virtual void catchUp() {}
  // The ending sequence has given the display back; the program leaves with `status`.
  virtual void programEnding(int status) { (void)status; }

  // The files are about to be opened for reading, or one is about to be replaced (`replacing`):
  // a host that keeps them in a store of its own, which other instances of the program share,
  // brings them up to date from it first. From a replacement's refresh until replacementOver,
  // the host keeps the other instances from refreshing or storing.
  virtual void refreshFiles(bool replacing) { (void)replacing; }
  // The replacement announced by refreshFiles(true) is over, made or dropped: when this returns,
  // a host with a store of its own has stored the files and lets the other instances go on.
  virtual void replacementOver() {}
};

// The host the console runs on; set by runProgram.
Host& host();
void setHost(Host* host);

// A file's replacement begins: the host is told (refreshFiles(true)), and replacementDone tells it
// once that it is over, whichever of the ways out of the replacement calls it first.
void announceReplacement();
void replacementDone();

}  // namespace vurek
