#pragma once
// The keyboard and key events: the PC's 15-key keyboard buffer, trapped keys with their pending
// flags and handlers, and the event checkpoint that the game passes before each of its steps.
//
// Key presses may arrive from any thread (the window's event loop); everything else runs on the
// game's thread.
#include <atomic>
#include <cstdint>
#include <string>

namespace vurek {

// Key numbers of the trapped keys.
constexpr int kKeyF10 = 10;
constexpr int kKeyUp = 11;
constexpr int kKeyLeft = 12;
constexpr int kKeyRight = 13;
constexpr int kKeyDown = 14;

// PC scan codes the keyboard layer itself knows.
constexpr std::uint8_t kScanF1 = 0x3B;
constexpr std::uint8_t kScanF10 = 0x44;
constexpr std::uint8_t kScanUp = 0x48;
constexpr std::uint8_t kScanLeft = 0x4B;
constexpr std::uint8_t kScanRight = 0x4D;
constexpr std::uint8_t kScanDown = 0x50;
constexpr std::uint8_t kScanBreak = 0x46;  // Scroll Lock / Break

// `character` of a key that puts nothing into the buffer (Shift, Ctrl or Alt alone).
constexpr int kNoCharacter = -1;
constexpr int kKeyBufferSize = 15;

using KeyHandler = void (*)();

// One key press as the keyboard interrupt sees it: its scan code, the character code it puts
// into the buffer (0 for keys without one, which enter as 0 and the scan code), or kNoCharacter,
// and whether Ctrl is the only shift key held (Ctrl with scan code 46h is Ctrl+Break). False when
// the key was lost because the buffer was full, as the keyboard loses it.
// Safe to call from any thread.
bool keyboardPress(std::uint8_t scanCode, int character, bool ctrlOnly = false);

// The game's key services.
std::string pollKey();
void enableKeyTrap(float keyNumber);
void setKeyHandler(float keyNumber, KeyHandler handler);
void returnFromKeyHandler();

// Waits until the keyboard buffer holds a key and takes it out (the name entry's key read).
// Carries out a break request at once. Returns the key as pollKey does.
std::string waitKey();

// What the game waits for from the player, as the game says on its way there: no key waits for
// anything in particular, any key ends the screen (the title, the results), a class digit (the
// briefing), the steering keys (play, from its first step until the head reaches a wall), typed
// characters (the name entry). Saying it is not a step of the game and changes nothing the game
// does; the front ends offer the controls that fit (a gamepad, touch) and nothing else reads it.
enum class KeyWait : int { kNothing = 0, kAnyKey = 1, kClass = 2, kPlay = 3, kName = 4 };
// The game: the player's keys are for `wait` from here on. Tells the host (keyWaitAnnounced).
void announceKeyWait(KeyWait wait);
// What the game said last; kNothing from the program's start. Game thread.
KeyWait announcedKeyWait();

// Keys waiting in the buffer (for the hosts and tests).
int keysWaiting();
// The keys in the buffer, oldest first: each its character code and its scan code.
std::string bufferedKeys();
// Carries out a pending Ctrl+Break request (empties the buffer and ends the program) if there is
// one. Called by text output and the key reads.
void checkBreakRequest();

namespace detail {
// The checkpoint takes its slow path once `checkpointCount` reaches this value; 0 forces it at
// the next checkpoint. Stored by the key intake (any thread) and by the game's thread.
inline std::atomic<std::uint64_t> checkpointAttention{0};
// Checkpoints passed since the program started; game thread only.
inline std::uint64_t checkpointCount = 0;
void checkpointSlowPath();
}  // namespace detail

// The event checkpoint. With nothing to do it costs an increment, one atomic load and a branch.
inline void eventCheckpoint() {
  if (++detail::checkpointCount >= detail::checkpointAttention.load(std::memory_order_relaxed))
      [[unlikely]] {
    detail::checkpointSlowPath();
  }
}

// Checkpoints passed so far.
inline std::uint64_t checkpointsPassed() {
  return detail::checkpointCount;
}
// Makes the host's atCheckpoint() run at the checkpoint with this number (see checkpointsPassed);
// a number already passed means the next checkpoint. One such stop is kept at a time.
void stopAtCheckpoint(std::uint64_t count);
// Cancels the host's stop.
void cancelCheckpointStop();
// Makes the host's atCheckpoint() run at the next checkpoint as well. Safe from any thread (the
// window's event loop calls it when keys arrive).
void requestHostCall();

// Back to the state at power-on: empty buffer, no traps, no handlers, no break request.
void resetKeyboard();

}  // namespace vurek
