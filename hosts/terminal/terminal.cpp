#include "hosts/terminal/terminal.h"

#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
#include "hosts/realtime/explain.h"
#include "hosts/realtime/localtime.h"
#include "hosts/realtime/pacer.h"
#include "hosts/script/command.h"
#include "hosts/script/runner.h"
#include "hosts/terminal/cellrender.h"
#include "hosts/terminal/keydecoder.h"
#include "hosts/terminal/session.h"

namespace vurek {

namespace {

// At most this many frames a second.
constexpr std::int64_t kFrameNanos = 1'000'000'000 / 60;
constexpr std::int64_t kNever = INT64_MAX;
// How often the keys are looked at while the machine runs without sleeping.
constexpr std::int64_t kInputCheckNanos = 4'000'000;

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
  TerminalHost(const Options& options, TerminalSession& session,
               std::unique_ptr<ScriptCommandList> script)
      : options_(options),
        session_(session),
        renderer_(colourDepthFor(std::getenv("COLORTERM"))),
        pacer_(*this, options.speedPercent),
        shown_(std::make_unique<Display>()),
        script_(std::move(script)) {
    int rows = 0, columns = 0;
    session_.size(rows, columns);
    renderer_.setTerminalSize(rows, columns);
    if (script_) runner_ = std::make_unique<ScriptRunner>(*script_, *this);
    // Standard input and the signals' pipe, watched once for every sleep.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : {STDIN_FILENO, session_.signalFd()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
  }
  ~TerminalHost() override { close(epoll_); }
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
    std::string out;
    // The ending's return to the start mode is not shown: the terminal's own screen comes
    // back instead.
    if (display().graphics) {
      sawGraphics_ = true;
    } else if (sawGraphics_) {
      ending_ = true;
    }
    if (dirty_ && !ending_ && now >= lastFrame_ + kFrameNanos &&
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

  void hangUp() {
    if (!endAsked_) requestHostCall();
    endAsked_ = true;
  }

  // Sleeps in epoll_wait() until `deadline` at the latest, or until something arrives. Returns
  // whether it was woken: key presses or an end asked for (a resize only redraws).
  bool waitForInput(std::int64_t deadline) {
    std::int64_t wake = deadline;
    if (dirty_ && !ending_) wake = std::min(wake, lastFrame_ + kFrameNanos);
    if (!bells_.empty()) wake = std::min(wake, bells_.front());
    if (decoder_.deadline() >= 0) wake = std::min(wake, decoder_.deadline());
    const std::int64_t now = nowNanos();
    int timeout = -1;
    if (wake != kNever) {
      timeout =
          static_cast<int>(std::clamp<std::int64_t>((wake - now + 999'999) / 1'000'000, 0, 60'000));
    }
    epoll_event events[2];
    const int ready = epoll_wait(epoll_, events, 2, timeout);
    bool keys = false, signalled = false;
    for (int i = 0; i < ready; ++i) {
      (events[i].data.fd == STDIN_FILENO ? keys : signalled) = true;
    }
    bool woken = false;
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
    if (!arrived_.empty()) {
      requestHostCall();
      woken = true;
    }
    return woken;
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

  startExplaining();  // before the terminal is taken, which holds standard error back
  TerminalSession session;
  std::string error;
  if (!session.open(error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  int endSignal = 0;
  {
    TerminalHost host(options, session, std::move(script));
    status = runProgram(host, program);
    host.programEnded();
    endSignal = host.endSignal();
  }
  session.close();
  // Ended from outside (SIGTERM, the link dropped): the usual status for that signal.
  if (endSignal != 0) return 128 + endSignal;
  return status;
}

}  // namespace vurek
