#include "hosts/terminal/terminal.h"

#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "hosts/realtime/localtime.h"
#include "hosts/realtime/pacer.h"
#include "hosts/script/command.h"
#include "hosts/script/runner.h"
#include "hosts/terminal/cellrender.h"
#include "hosts/terminal/charset.h"
#include "hosts/terminal/keydecoder.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminfo.h"

namespace vurek {

namespace {

// At most this many frames a second.
constexpr std::int64_t kFrameNanos = 1'000'000'000 / 60;
constexpr std::int64_t kNever = INT64_MAX;
// How often the keys are looked at while the machine runs without sleeping.
constexpr std::int64_t kInputCheckNanos = 4'000'000;
// A terminal that has taken nothing for this long while the game has a picture to show is not
// being read (a stalled link, a pane held still).
constexpr std::int64_t kStallNanos = 2'000'000'000;

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The console's host in the terminal. Everything runs on the game's thread: the host sleeps in
// epoll_wait() on standard input, so that a key ends the sleep at once.
class TerminalHost final : public Host, public RealTime, public ScriptPlayer {
 public:
  // `script`: the commands of a script to replay, or none.
  TerminalHost(const Options& options, TerminalSession& session, const TerminalProfile& profile,
               const CellCharset& charset, std::unique_ptr<ScriptCommandList> script)
      : options_(options),
        session_(session),
        renderer_(colourDepthFor(profile.colours, profile.rgb, std::getenv("COLORTERM"),
                                 std::getenv("STY")),
                  profile, charset),
        pacer_(*this, options.speedPercent),
        shown_(std::make_unique<Display>()),
        script_(std::move(script)) {
    int rows = 0, columns = 0;
    session_.size(rows, columns);
    renderer_.setTerminalSize(rows, columns);
    if (script_) runner_ = std::make_unique<ScriptRunner>(*script_, *this);
    decoder_.setEightBitCharacters(charset.keyCharacters());
    // Standard input and the signals' pipe, watched once for every sleep; the terminal's output
    // descriptor while output waits for it.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : {STDIN_FILENO, session_.signalFd()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    // A descriptor of its own: epoll keeps it apart from standard input even on one terminal.
    outputWatch_ = dup(session_.outputFd());
  }
  ~TerminalHost() override {
    close(epoll_);
    if (outputWatch_ >= 0) close(outputWatch_);
  }
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // RealTime.
  std::int64_t now() override { return nowNanos(); }
  void sleepUntil(std::int64_t deadline) override {
    for (;;) {
      const std::int64_t now = nowNanos();
      serviceOutput(now, true);
      if (now >= deadline) return;
      if (waitForInput(deadline)) return;  // woken
    }
  }

  // Host.
  void programStarting() override {
    ticks_ = timerTicksOfLocalTime();
    if (runner_) {
      replaying_ = true;
      runner_->begin();
      if (runner_->ticks()) ticks_ = *runner_->ticks();
      settleReplay();
    }
    pacer_.resync(virtualNanos());
    paceStop_ = 0;
    stopAtCheckpoint(0);
  }

  void atCheckpoint() override {
    const bool stepStarts = stepStarting_;
    stepStarting_ = false;
    const Pacer::Paced paced =
        stepStarts ? pacer_.paceStep(virtualNanos()) : pacer_.paceCount(virtualNanos());
    // A machine that runs behind real time never sleeps: look at the keys all the same.
    if (nowNanos() - lastInputCheck_ >= kInputCheckNanos) waitForInput(0);
    if (endAsked_) endProgram(0);
    takeArrivedPresses();
    if (replaying_) {
      runner_->atCheckpoint();
      settleReplay();
    }
    serviceOutput(nowNanos(), false);
    scheduleStop(paced);
  }

  void awaitKey() override {
    if (replaying_) {
      if (keysWaiting() > 0) return;
      runner_->awaitingKey();
      settleReplay();
      if (replaying_) return;  // the script goes on: the entry looks at the keys again
    }
    for (;;) {
      if (endAsked_) endProgram(0);
      if (takeArrivedPresses()) break;
      serviceOutput(nowNanos(), true);
      waitForInput(kNever);
    }
    // The machine stood still while it waited: the pace goes on from now.
    pacer_.resync(virtualNanos());
  }

  std::uint32_t timerTicksSinceMidnight() override { return ticks_; }

  void pollFoundNothing() override {
    if (!replaying_) return;
    runner_->pollFoundNothing();
    settleReplay();
    stopWhereNeeded();
  }

  void keyLineHidden() override {
    // A play step starts at its checkpoint right after this, on time.
    stepStarting_ = true;
    paceStop_ = 0;
    if (replaying_) {
      runner_->keyLineHidden();
      settleReplay();
    }
    stopAtCheckpoint(0);
  }

  void pictureChanged() override {
    if (!dirty_) {
      dirty_ = true;
      dirtySince_ = nowNanos();
    }
    if (ending_) return;
    if (replaying_) {
      runner_->pictureChanged();
      settleReplay();
    }
    const Pacer::Paced paced = pacer_.pace(virtualNanos(), Pacer::kGlyphSlackNanos);
    serviceOutput(nowNanos(), false);
    scheduleStop(paced);
  }

  void toneQueued(const Tone& tone) override {
    if (options_.mute) return;
    pacer_.toneQueued(tone.startNanos, tone.endNanos);
    bells_.push_back(pacer_.realFor(tone.startNanos));
  }

  void catchUp() override { pacer_.catchUp(virtualNanos()); }

  void programEnding(int status) override {
    (void)status;
    // The picture is left as it stood: the terminal's own screen comes back next. Bells still
    // due ring now.
    ending_ = true;
    if (!bells_.empty()) session_.write(std::string(bells_.size(), '\a'));
    bells_.clear();
  }

  // The signal that ended the program from outside (a hang-up counts as SIGHUP), or 0.
  // ScriptPlayer: the replayed script's presses and what it shows (nothing, in the terminal).
  void press(const KeyPress& press, bool) override {
    keyboardPress(press.scanCode, press.character, press.ctrlOnly);
  }
  bool show(const ScriptCommand&, std::string&) override { return true; }

  void programEnded() {
    if (replaying_) {
      runner_->programEnded();
      settleReplay();
    }
  }

  int endSignal() const {
    if (!endAsked_) return 0;
    return session_.endSignal() != 0 ? session_.endSignal() : SIGHUP;
  }

 private:
  // The next pacing stop: as far on as the machine may run before it is paced again.
  void scheduleStop(const Pacer::Paced& paced) {
    const std::int64_t checkpoints =
        std::max<std::int64_t>(1, paced.mayRunNanos / kNanosPerCheckpoint);
    paceStop_ = checkpointsPassed() + static_cast<std::uint64_t>(checkpoints);
    stopWhereNeeded();
  }

  // The console stops at the pacing stop or where the replayed script looks next.
  void stopWhereNeeded() {
    std::uint64_t stop = paceStop_;
    if (replaying_) stop = std::min(stop, runner_->stopAt());
    stopAtCheckpoint(stop);
  }

  // After the script runner has had its say: once it is done, or has failed, the keyboard is
  // the player's.
  void settleReplay() {
    switch (runner_->state()) {
      case ScriptRunner::State::kRunning:
        return;
      case ScriptRunner::State::kDone:
        break;
      case ScriptRunner::State::kFailed:
        std::fprintf(stderr, "vurek: %s line %d: %s; the keyboard was the player's from there\n",
                     options_.replayFile.c_str(), runner_->failedLine(),
                     runner_->failure().c_str());
        break;
    }
    replaying_ = false;
  }

  // Gives the game the presses that arrived; whether there were any. While a script is
  // replayed it has the keyboard: only Ctrl+Break gets through, to end the program.
  bool takeArrivedPresses() {
    if (arrived_.empty()) return false;
    for (const KeyPress& press : arrived_) {
      if (replaying_ && !(press.scanCode == kScanBreak && press.ctrlOnly)) continue;
      keyboardPress(press.scanCode, press.character, press.ctrlOnly);
    }
    arrived_.clear();
    return true;
  }

  // Sends a frame when one is due, and the bells whose tones have started. About to sleep, a
  // changed picture goes out once a frame's time has passed since the last; while the game
  // runs on, only once it has stood changed that long, so that a change in several strokes
  // goes out whole.
  void serviceOutput(std::int64_t now, bool aboutToSleep) {
    // What the terminal has not taken yet goes first; the next frame is made against what it
    // really got, once it has it all.
    if (session_.outputWaiting() && !session_.flush()) {
      hangUp();
      return;
    }
    const bool waiting = session_.outputWaiting();
    if (waiting && dirty_ && !ending_ && now - session_.lastOutputProgress() >= kStallNanos) {
      requestPause(PauseCause::kOutputStalled);
    }
    std::string out;
    // The ending's return to the start mode is not shown: the terminal's own screen comes
    // back instead.
    if (display().graphics) {
      sawGraphics_ = true;
    } else if (sawGraphics_) {
      ending_ = true;
    }
    if (dirty_ && !ending_ && !waiting && now >= lastFrame_ + kFrameNanos &&
        (aboutToSleep || now >= dirtySince_ + kFrameNanos)) {
      const ChangedCells changed = takeChangedPicture(*shown_);
      out = renderer_.frame(*shown_, changed);
      dirty_ = false;
      lastFrame_ = now;
    }
    while (!bells_.empty() && bells_.front() <= now) {
      out += '\a';
      bells_.pop_front();
    }
    if (!out.empty() && !session_.write(out)) hangUp();
  }

  // Why the terminal asks the game to pause.
  enum class PauseCause {
    kOutputStalled,       // the terminal has read nothing for 2 s while the game had a picture
    kContinuedAfterStop,  // back after Ctrl+Z: a key goes on
    kCannotSuspend,       // Ctrl+Z where the process cannot be stopped: the band says so
  };
  // PAUSE HOOK: the terminal's causes of a pause meet the pause of the real-time core here.
  // Until that pause is merged into this branch, the causes are only noted: the game goes on.
  void requestPause(PauseCause cause) {
    pauseAsked_ = true;
    pauseCause_ = cause;
  }

  // Ctrl+Z, or SIGTSTP from outside: stopped for the shell where the process can be, and back
  // with the picture drawn anew; elsewhere Ctrl+Z pauses and SIGTSTP is ignored.
  void suspendAsked(bool byKey) {
    if (!session_.canBeStopped()) {
      if (byKey) requestPause(PauseCause::kCannotSuspend);
      return;
    }
    session_.suspend();
    int rows = 0, columns = 0;
    session_.size(rows, columns);
    renderer_.setTerminalSize(rows, columns);
    if (!dirty_) dirtySince_ = nowNanos();
    dirty_ = true;
    lastFrame_ = INT64_MIN / 2;
    requestPause(PauseCause::kContinuedAfterStop);
  }

  void hangUp() {
    if (!endAsked_) requestHostCall();
    endAsked_ = true;
  }

  // Sleeps in epoll_wait() until `deadline` at the latest, or until something arrives. Returns
  // whether it was woken: key presses or an end asked for (a resize only redraws).
  bool waitForInput(std::int64_t deadline) {
    bool woken = false;
    std::int64_t wake = deadline;
    const bool outputWaits = session_.outputWaiting();
    if (dirty_ && !ending_) {
      // A frame waits on the clock, or, while output waits, on the terminal: then the stall is
      // looked at in time.
      wake = std::min(wake, outputWaits ? session_.lastOutputProgress() + kStallNanos
                                        : lastFrame_ + kFrameNanos);
    }
    if (!bells_.empty()) wake = std::min(wake, bells_.front());
    if (decoder_.deadline() >= 0) wake = std::min(wake, decoder_.deadline());
    watchOutput(outputWaits);
    const std::int64_t now = nowNanos();
    int timeout = -1;
    if (wake != kNever) {
      timeout =
          static_cast<int>(std::clamp<std::int64_t>((wake - now + 999'999) / 1'000'000, 0, 60'000));
    }
    epoll_event events[3];
    const int ready = epoll_wait(epoll_, events, 3, timeout);
    bool keys = false, signalled = false, writable = false;
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      (fd == STDIN_FILENO ? keys : fd == outputWatch_ ? writable : signalled) = true;
    }
    if (writable) woken = serviceWaitingOutput() || woken;
    const std::int64_t after = nowNanos();
    lastInputCheck_ = after;
    if (keys && !stdinClosed_) {
      char bytes[512];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got > 0) {
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)), after, arrived_);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        stdinClosed_ = true;  // the terminal hung up
        epoll_ctl(epoll_, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
        hangUp();
        woken = true;
      }
    }
    if (decoder_.deadline() >= 0 && after >= decoder_.deadline()) decoder_.expire(after, arrived_);
    const unsigned signals = signalled ? session_.takeSignals() : 0;
    if (signals & kResized) {
      int rows = 0, columns = 0;
      session_.size(rows, columns);
      renderer_.setTerminalSize(rows, columns);
      if (!dirty_) dirtySince_ = after;
      dirty_ = true;
    }
    if (signals & kEndAsked) {
      hangUp();
      woken = true;
    }
    if ((signals & kStopAsked) && !endAsked_) suspendAsked(false);
    // Ctrl+Z is no key in a terminal.
    const auto suspendKey = std::find_if(arrived_.begin(), arrived_.end(), isSuspendKey);
    if (suspendKey != arrived_.end()) {
      arrived_.erase(std::remove_if(arrived_.begin(), arrived_.end(), isSuspendKey),
                     arrived_.end());
      if (!endAsked_) suspendAsked(true);
    }
    if (!arrived_.empty()) {
      requestHostCall();
      woken = true;
    }
    return woken;
  }

  // Output waiting: sends more of it. Whether that ended the wait (the terminal hung up).
  bool serviceWaitingOutput() {
    if (session_.flush()) return false;
    hangUp();
    return true;
  }

  // Watches the terminal for room to write while output waits for it.
  void watchOutput(bool on) {
    if (outputWatch_ < 0 || on == watchingOutput_) return;
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.fd = outputWatch_;
    epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, outputWatch_, &event);
    watchingOutput_ = on;
  }

  const Options& options_;
  TerminalSession& session_;
  CellRenderer renderer_;
  TerminalKeyDecoder decoder_;
  Pacer pacer_;
  std::unique_ptr<Display> shown_;  // the display as the last frame took it
  std::unique_ptr<ScriptCommandList> script_;
  std::unique_ptr<ScriptRunner> runner_;
  bool replaying_ = false;
  std::uint64_t paceStop_ = 0;
  std::vector<KeyPress> arrived_;
  std::deque<std::int64_t> bells_;  // real times of the tones still to start
  std::uint32_t ticks_ = 0;
  bool stepStarting_ = false;
  bool dirty_ = true;
  bool ending_ = false;
  bool endAsked_ = false;
  bool stdinClosed_ = false;
  bool sawGraphics_ = false;
  std::int64_t dirtySince_ = 0;
  std::int64_t lastInputCheck_ = 0;
  int epoll_ = -1;
  int outputWatch_ = -1;
  bool watchingOutput_ = false;
  bool pauseAsked_ = false;
  PauseCause pauseCause_ = PauseCause::kOutputStalled;
  std::int64_t lastFrame_ = INT64_MIN / 2;
};

}  // namespace

bool terminalIsTheDefault() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool display = (x && *x) || (wayland && *wayland);
  return !display && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

int runTerminalWith(const Options& options, void (*program)()) {
  // The locale's character set for the cells and the keys; the terminal's capabilities. A
  // terminal the game cannot play on is refused before anything is sent to it.
  std::setlocale(LC_CTYPE, "");
  const ProfileLookup lookup = lookUpTerminal(std::getenv("TERM"));
  if (lookup.refused) {
    std::fprintf(stderr, "vurek: %s\n", lookup.message.c_str());
    return 2;
  }
  if (!lookup.message.empty()) std::fprintf(stderr, "vurek: %s\n", lookup.message.c_str());
  const CellCharset charset = charsetOfLocale(lookup.profile);
  std::unique_ptr<ScriptCommandList> script;
  if (!options.replayFile.empty()) {
    std::ifstream in(options.replayFile);
    if (!in) {
      std::fprintf(stderr, "vurek: cannot open %s: %s\n", options.replayFile.c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::vector<ScriptCommand> commands;
    std::string why;
    if (!readScript(in, commands, why)) {
      std::fprintf(stderr, "vurek: %s %s\n", options.replayFile.c_str(), why.c_str());
      return 2;
    }
    script = std::make_unique<ScriptCommandList>(std::move(commands));
  }

  TerminalSession session;
  std::string error;
  if (!session.open(lookup.profile, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  int endSignal = 0;
  {
    TerminalHost host(options, session, lookup.profile, charset, std::move(script));
    status = runProgram(host, program);
    host.programEnded();
    endSignal = host.endSignal();
  }
  session.close();
  if (charset.transliterates()) {
    std::fprintf(stderr, "vurek: %s has no Cyrillic letters: the texts were shown in Latin ones\n",
                 charset.codeset().c_str());
  }
  // Ended from outside (SIGTERM, the link dropped): the usual status for that signal.
  if (endSignal != 0) return 128 + endSignal;
  return status;
}

}  // namespace vurek
