/*
 * Key presses come in through keyboardPress on any thread and become a break request, a trapped
 * key's pending mark or an entry in a ring buffer. The game takes buffered keys with pollKey or
 * waitKey, while trapped keys wait for a checkpoint, whose slow path runs the handler on the
 * game's thread. The two sides meet in checkpointAttention: work for the slow path lowers it, and
 * the slow path raises it again to the host's next stop. keyMutex guards the traps and the
 * buffer's contents.
 */
#include "console/keyboard.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "console/ending.h"
#include "console/errors.h"
#include "console/host.h"

namespace vurek {

namespace {

constexpr int kLowestKeyNumber = 1;
constexpr int kHighestKeyNumber = 31;
constexpr std::uint64_t kNoStop = std::numeric_limits<std::uint64_t>::max();

struct KeyTrap {
  bool enabled = false;
  bool suspended = false;  // its handler is running
  bool pending = false;
  KeyHandler handler = nullptr;
};

struct BufferedKey {
  std::uint8_t character;
  std::uint8_t scanCode;
};

// Shared with the key intake, which may run on another thread.
std::mutex keyMutex;
KeyTrap traps[kHighestKeyNumber + 1];
BufferedKey keyBuffer[kKeyBufferSize];
int bufferStart = 0;
std::atomic<int> bufferCount{0};  // read without the lock by the polls
std::atomic<bool> breakRequested{false};

std::atomic<bool> hostCallRequested{false};

// Game thread only.
std::uint64_t hostStop = kNoStop;
KeyWait keyWait = KeyWait::kNothing;
int handlerDepth = 0;

// The key number whose trap a scan code is matched against; 0 for none.
int keyNumberOfScanCode(std::uint8_t scanCode) {
  if (scanCode >= kScanF1 && scanCode <= kScanF10) return scanCode - kScanF1 + 1;
  switch (scanCode) {
    case kScanUp:
      return kKeyUp;
    case kScanLeft:
      return kKeyLeft;
    case kScanRight:
      return kKeyRight;
    case kScanDown:
      return kKeyDown;
    default:
      return 0;
  }
}

// Call with keyMutex held. A suspended trap needs no test of its own, as it is not enabled until
// its handler returns.
bool runnable(const KeyTrap& trap) {
  return trap.pending && trap.enabled && trap.handler;
}

// Makes the next checkpoint look at the keys.
void attendAtNextCheckpoint() {
  detail::checkpointAttention.store(0);
}

// Lowers the checkpoint's attention mark to `count` unless it is lower already.
void attendAt(std::uint64_t count) {
  std::uint64_t current = detail::checkpointAttention.load();
  // A failed exchange reloads `current`, so a 0 stored meanwhile by a key press ends the loop and
  // is kept.
  while (current > count && !detail::checkpointAttention.compare_exchange_weak(current, count)) {
  }
}

int checkedKeyNumber(float keyNumber, int location) {
  // Written as a negated range so that NaN is refused too; 31.4 passes and rounds to 31, 31.5 does
  // not.
  if (!(keyNumber > kLowestKeyNumber - 0.5f && keyNumber < kHighestKeyNumber + 0.5f)) {
    stopWithError(kErrorIllegalArgument, location);
  }
  return static_cast<int>(std::lround(keyNumber));
}

void emptyBuffer() {
  std::lock_guard lock(keyMutex);
  bufferStart = 0;
  bufferCount = 0;
}

// Needs a key in the buffer, or the count would fall to -1.
std::string takeKey() {
  std::lock_guard lock(keyMutex);
  const BufferedKey key = keyBuffer[bufferStart];
  bufferStart = (bufferStart + 1) % kKeyBufferSize;
  --bufferCount;
  if (key.character != 0) return std::string(1, static_cast<char>(key.character));
  // The list form keeps the leading zero byte: an untrapped Up comes out as two characters, 0 and
  // 48h.
  return std::string{'\0', static_cast<char>(key.scanCode)};
}

}  // namespace

bool keyboardPress(std::uint8_t scanCode, int character, bool ctrlOnly) {
  bool trapped = false;
  bool lost = false;
  {
    std::lock_guard lock(keyMutex);
    if (scanCode == kScanBreak && ctrlOnly) {
      breakRequested = true;
      return true;
    }
    const int keyNumber = keyNumberOfScanCode(scanCode);
    // A suspended trap still notes a press, so one made while its handler runs is served
    // afterwards; several presses before that count as one.
    if (keyNumber && (traps[keyNumber].enabled || traps[keyNumber].suspended)) {
      traps[keyNumber].pending = true;
      trapped = true;
    } else if (character != kNoCharacter && bufferCount < kKeyBufferSize) {
      // With the start at 13 and 4 keys waiting, the next goes to entry 17 % 15 = 2.
      keyBuffer[(bufferStart + bufferCount) % kKeyBufferSize] = {
          static_cast<std::uint8_t>(character), scanCode};
      ++bufferCount;
    } else if (character != kNoCharacter) {
      lost = true;
    }
  }
  if (trapped) attendAtNextCheckpoint();
  return !lost;
}

void announceKeyWait(KeyWait wait) {
  keyWait = wait;
  host().keyWaitAnnounced(wait);
}

KeyWait announcedKeyWait() {
  return keyWait;
}

int keysWaiting() {
  return bufferCount.load();
}

std::string bufferedKeys() {
  const std::lock_guard lock(keyMutex);
  std::string keys;
  for (int n = 0; n < bufferCount; ++n) {
    const BufferedKey& key = keyBuffer[(bufferStart + n) % kKeyBufferSize];
    keys.push_back(static_cast<char>(key.character));
    keys.push_back(static_cast<char>(key.scanCode));
  }
  return keys;
}

void checkBreakRequest() {
  if (!breakRequested.load(std::memory_order_relaxed)) return;
  emptyBuffer();
  endProgram(0);
}

std::string pollKey() {
  if (keysWaiting() == 0) {
    host().pollFoundNothing();
    return "";
  }
  checkBreakRequest();
  return takeKey();
}

std::string waitKey() {
  for (;;) {
    checkBreakRequest();
    if (keysWaiting() > 0) return takeKey();
    // The host may return without a key, so the break request and the buffer are both looked at
    // again.
    host().awaitKey();
  }
}

void enableKeyTrap(float keyNumber) {
  const int key = checkedKeyNumber(keyNumber, kAtEnableKeyTrap);
  std::lock_guard lock(keyMutex);
  if (!traps[key].suspended) traps[key].enabled = true;
  if (runnable(traps[key])) attendAtNextCheckpoint();
}

void setKeyHandler(float keyNumber, KeyHandler handler) {
  const int key = checkedKeyNumber(keyNumber, kAtSetKeyHandler);
  std::lock_guard lock(keyMutex);
  traps[key].handler = handler;
  if (runnable(traps[key])) attendAtNextCheckpoint();
}

void returnFromKeyHandler() {
  if (handlerDepth == 0) stopWithError(kErrorReturnWithoutHandler, kAtReturnFromKeyHandler);
}

void stopAtCheckpoint(std::uint64_t count) {
  hostStop = count;
  attendAt(count);
}

void cancelCheckpointStop() {
  // The mark stays lowered; the checkpoint that reaches it finds no stop and raises it.
  hostStop = kNoStop;
}

void requestHostCall() {
  // The flag goes up before the mark comes down; the other way round, the slow path could raise
  // the mark and miss the flag.
  hostCallRequested.store(true);
  attendAtNextCheckpoint();
}

void detail::checkpointSlowPath() {
  const bool stopReached = checkpointCount >= hostStop;
  if (stopReached) hostStop = kNoStop;
  // Raise the mark back before the host is called and the keys are looked at: a press or a
  // request for the host from now on lowers it again, and the host's own stop lowers it too.
  checkpointAttention.store(hostStop);
  if (hostCallRequested.exchange(false) || stopReached) host().atCheckpoint();

  int key = 0;
  KeyHandler handler = nullptr;
  {
    std::lock_guard lock(keyMutex);
    // The lowest number wins: with F10 (10) and Up (11) both pending, F10 goes first.
    for (int candidate = kLowestKeyNumber; candidate <= kHighestKeyNumber; ++candidate) {
      if (runnable(traps[candidate])) {
        key = candidate;
        break;
      }
    }
    if (key == 0) return;
    KeyTrap& trap = traps[key];
    trap.pending = false;
    trap.enabled = false;
    trap.suspended = true;
    handler = trap.handler;
    // Another key waiting starts at the handler's own first checkpoint.
    for (int other = key + 1; other <= kHighestKeyNumber; ++other) {
      if (runnable(traps[other])) attendAtNextCheckpoint();
    }
  }

  ++handlerDepth;
  // Runs without keyMutex, since the handler may itself call functions that lock it. Another key's
  // handler can start at a checkpoint in here, which takes handlerDepth to 2.
  handler();
  --handlerDepth;

  std::lock_guard lock(keyMutex);
  traps[key].suspended = false;
  traps[key].enabled = true;
  // Catches presses noted during the handler, this key's own included.
  for (const KeyTrap& trap : traps) {
    if (runnable(trap)) attendAtNextCheckpoint();
  }
}

void resetKeyboard() {
  std::lock_guard lock(keyMutex);
  for (KeyTrap& trap : traps) trap = KeyTrap{};
  bufferStart = 0;
  bufferCount = 0;
  breakRequested = false;
  hostCallRequested = false;
  hostStop = kNoStop;
  handlerDepth = 0;
  keyWait = KeyWait::kNothing;
  detail::checkpointCount = 0;
  // Count and mark are reset together, since stops are numbered by the count.
  detail::checkpointAttention.store(kNoStop);
}

}  // namespace vurek
