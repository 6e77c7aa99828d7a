#include "hosts/terminal/terminal.h"

#include <poll.h>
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
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/sound.h"
#include "hosts/place/place.h"
#include "hosts/realtime/common.h"
#include "hosts/realtime/core.h"
#include "hosts/realtime/explain.h"
#include "hosts/realtime/keeper.h"
#include "hosts/realtime/localtime.h"
#include "hosts/realtime/pauseband.h"
#include "hosts/realtime/resume.h"
#include "hosts/realtime/start.h"
#include "hosts/realtime/watch.h"
#include "hosts/script/command.h"
#include "hosts/script/recorder.h"
#include "hosts/settings/settings.h"
#include "hosts/terminal/cellrender.h"
#include "hosts/terminal/charset.h"
#include "hosts/terminal/keydecoder.h"
#include "hosts/terminal/readcheck.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminfo.h"

namespace vurek {

namespace {

// At most this many frames a second.
constexpr std::int64_t kFrameNanos = 1'000'000'000 / 60;
constexpr std::int64_t kNever = INT64_MAX;
// How often the keys are looked at while the machine runs without sleeping.
constexpr std::int64_t kInputCheckNanos = 4'000'000;
// A terminal that has taken nothing for this long while the game has written is not being read
// (a stalled link, a pane held still): the game pauses until it reads again. Told by the
// terminal's answer to a status request sent after the output (ReadCheck), where it answers;
// else only once the terminal's buffer is full and what waits for it stands that long.
constexpr std::int64_t kStallNanos = 2'000'000'000;
// At the end, and before the terminal goes to the shell at a stop, the answer still due is
// waited for this long at most (beyond twice the round trip), so that the shell does not get it.
constexpr std::int64_t kLastAnswerNanos = 200'000'000;
const std::string& cannotSuspendText() {
  static const std::string text = [] {
    std::string bytes;
    utf8ToCp866("Ctrl+Z: остановить игру здесь нельзя", bytes);
    return bytes;
  }();
  return text;
}

// The terminal's side of the real-time core. Everything runs on the game's thread: the front
// end sleeps in epoll_wait() on standard input and the signals' pipe, so that a key ends the
// sleep at once, and, while output waits for the terminal, on the terminal's own non-blocking
// descriptor: nothing blocks, so a signal is acted on whatever the terminal does.
class TerminalFrontEnd final : public RealtimeFrontEnd {
 public:
  // Held pauses: the terminal is too small, it reported that it lost the focus, or it has read
  // nothing for a while.
  enum : unsigned { kTooSmall = 1, kFocusLost = 2, kOutputStalled = 4, kInBackground = 8 };

  // `script`: the commands of a script to replay, or none.
  TerminalFrontEnd(const Options& options, TerminalSession& session, const TerminalProfile& profile,
                   const CellCharset& charset, std::vector<ScriptCommand> script,
                   ScriptRecorder* recorder, CutRun* offer, FollowedRun* watched)
      : session_(session),
        renderer_(colourDepthFor(profile.colours, profile.rgb, std::getenv("COLORTERM"),
                                 std::getenv("STY")),
                  profile, charset),
        shown_(std::make_unique<Display>()),
        banded_(std::make_unique<Display>()),
        // The settings file's notes, and the start's word on the record file: the terminal's
        // own screen, where standard error went, is hidden until the end.
        notes_(noteRows(withStartNotice(options.settingsProblems))),
        notesUntil_(steadyNowNanos() + kNotesShownNanos),
        core_(*this, RealtimeCore::Setup{.speedPercent = options.speedPercent,
                                         .sound = !options.mute,
                                         .script = std::move(script),
                                         .scriptName = options.replayFile,
                                         .recorder = recorder,
                                         .offer = offer,
                                         .watched = watched,
                                         .keys = chosenKeysOf(options),
                                         .repeatsUnmarked = true,
                                         .frontEndName = "terminal",
                                         .fastGames = std::max(0, options.replayGame - 1)}) {
    takeTerminalSize();
    decoder_.setEightBitCharacters(charset.keyCharacters());
    // Standard input and the signals' pipe, watched once for every sleep.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : {STDIN_FILENO, session_.signalFd()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    // The terminal's output, watched while output waits: a descriptor of its own, which epoll
    // keeps apart from standard input even where both are the same terminal.
    outputWatch_ = dup(session_.outputFd());
  }
  ~TerminalFrontEnd() override {
    close(epoll_);
    if (outputWatch_ >= 0) close(outputWatch_);
  }
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  RealtimeCore& core() { return core_; }

  // RealtimeFrontEnd.
  std::int64_t now() override { return steadyNowNanos(); }
  void sleep(std::int64_t deadline) override {
    serviceOutput(steadyNowNanos(), true);
    if (kicked_) {
      kicked_ = false;
      return;
    }
    waitForInput(deadline);
    kicked_ = false;
  }
  void wakeUp() override { kicked_ = true; }
  std::uint32_t localTimerTicks() override { return timerTicksOfLocalTime(); }

  void atStop() override {
    // A machine that runs behind real time never sleeps: look at the keys all the same.
    if (steadyNowNanos() - lastInputCheck_ >= kInputCheckNanos) waitForInput(0);
    serviceOutput(steadyNowNanos(), false);
  }

  void pictureChanged() override {
    if (!dirty_) {
      dirty_ = true;
      dirtySince_ = steadyNowNanos();
    }
    serviceOutput(steadyNowNanos(), false);
  }

  void playTone(std::int64_t start, std::int64_t, double) override { bells_.push_back(start); }
  void cutTones() override { bells_.clear(); }

  void pauseShown(bool paused) override {
    paused_ = paused;
    if (!paused) cannotSuspendShown_ = false;
    // The band comes and goes at the next frame.
    repaint_ = true;
    if (!dirty_) dirtySince_ = steadyNowNanos() - kFrameNanos;
    dirty_ = true;
  }

  void programEnding(int) override {
    // The picture is left as it stood: the terminal's own screen comes back next. Bells still
    // due ring now.
    ending_ = true;
    if (!bells_.empty()) session_.write(std::string(bells_.size(), '\a'));
    bells_.clear();
    awaitLastAnswer();
  }

  // The signal that ended the program from outside (a hang-up counts as SIGHUP), or 0.
  int endSignal() const {
    if (!endAsked_) return 0;
    return session_.endSignal() != 0 ? session_.endSignal() : SIGHUP;
  }

 private:
  // Sends a frame when one is due, and the bells whose tones have started. About to sleep, a
  // changed picture goes out once a frame's time has passed since the last; while the game
  // runs on, only once it has stood changed that long, so that a change in several strokes
  // goes out whole.
  void serviceOutput(std::int64_t now, bool aboutToSleep) {
    if (background_) return;  // the terminal is the shell's: nothing is drawn
    // What the terminal has not taken yet goes first; the next frame is made against what it
    // really got, once it has it all.
    if (session_.outputWaiting() && !session_.flush()) {
      hangUp();
      return;
    }
    const bool waiting = session_.outputWaiting();
    if (waiting && dirty_ && !ending_ && now - session_.lastOutputProgress() >= kStallNanos) {
      full_ = true;
    } else if (!waiting) {
      full_ = false;
    }
    holdWhileUnread(now);
    std::string out;
    // The ending's return to the start mode is not shown: the terminal's own screen comes
    // back instead.
    if (display().graphics) {
      sawGraphics_ = true;
    } else if (sawGraphics_) {
      ending_ = true;
    }
    if (!notes_.empty() && now >= notesUntil_) {
      // The notes over the title go at the next frame.
      notes_.clear();
      repaint_ = true;
      if (!dirty_) dirtySince_ = now - kFrameNanos;
      dirty_ = true;
    }
    if (dirty_ && !ending_ && !waiting && now >= lastFrame_ + kFrameNanos &&
        (aboutToSleep || now >= dirtySince_ + kFrameNanos)) {
      const ChangedCells changed = takeChangedPicture(*shown_);
      if (paused_ || repaint_ || !notes_.empty()) {
        // The band over a copy of the picture, compared cell by cell with the last frame; the
        // line under it says why Ctrl+Z did not stop the game; the settings' notes at the
        // bottom while they are shown. The offer of a game cut short stands in the pause's
        // place, before the title, on a blank screen of the game's mode.
        const bool asking = paused_ && core_.asking();
        const Bands bands{.paused = paused_ && !asking,
                          .note = asking ? offerBandText() : "",
                          .belowPause = cannotSuspendShown_ ? cannotSuspendText() : "",
                          .notes = notes_};
        if (asking) {
          Display blank = *shown_;
          blank.graphics = true;
          out = renderer_.frame(withBands(blank, bands, banded_));
        } else {
          out = renderer_.frame(withBands(*shown_, bands, banded_));
        }
      } else {
        out = renderer_.frame(*shown_, changed);
      }
      repaint_ = false;
      dirty_ = false;
      lastFrame_ = now;
    }
    while (!bells_.empty() && bells_.front() <= now) {
      out += '\a';
      bells_.pop_front();
    }
    if (out.empty()) return;
    // Whether the terminal takes this is asked with it, now and then.
    if (readCheck_.wantsRequest(now)) {
      out += ReadCheck::kRequest;
      readCheck_.sent(now);
    }
    if (!session_.write(out, now)) hangUp();
  }

  // Holds the game while the terminal is not read: its buffer full and nothing taken for the
  // stall time, or a status request it would answer left unanswered that long. Nothing is lost
  // by waiting: the game pauses until the terminal reads again and a key. Once the game ends,
  // no new hold.
  void holdWhileUnread(std::int64_t now) {
    const bool unread = full_ || readCheck_.unread(now, kStallNanos);
    if (unread == stalled_ || (unread && ending_)) return;
    stalled_ = unread;
    core_.hold(kOutputStalled, unread);
  }

  // Reads the answer still due from a terminal that answers, for a short while at most, so
  // that it does not reach the shell after the game. Keys that come meanwhile are dropped: the
  // game is ending or stopping.
  void awaitLastAnswer() {
    if (!readCheck_.answers() || !readCheck_.outstanding() || stalled_ || stdinClosed_ ||
        background_) {
      return;
    }
    const std::int64_t until =
        steadyNowNanos() + std::min(kStallNanos, kLastAnswerNanos + 2 * readCheck_.roundTrip());
    std::vector<KeyPress> arrived;
    while (readCheck_.outstanding()) {
      const std::int64_t left = until - steadyNowNanos();
      if (left <= 0) break;
      pollfd wait{STDIN_FILENO, POLLIN, 0};
      if (poll(&wait, 1, static_cast<int>((left + 999'999) / 1'000'000)) <= 0) break;
      arrived.clear();
      if (readKeys(steadyNowNanos(), arrived)) break;
      for (const KeyPress& press : arrived) {
        if (press.scanCode == kTerminalAnswer) readCheck_.answered(steadyNowNanos());
      }
    }
    readCheck_.forget();
  }

  // Ctrl+Z, or SIGTSTP from outside: stopped for the shell where the process can be, and back
  // with the picture drawn anew and the game paused; elsewhere Ctrl+Z pauses with a line saying
  // why it did not stop, and SIGTSTP is ignored.
  void suspendAsked(bool byKey) {
    if (!session_.canBeStopped()) {
      if (byKey) {
        cannotSuspendShown_ = true;
        core_.pause();
        repaint_ = true;  // the line, also when the game was paused already
        if (!dirty_) dirtySince_ = steadyNowNanos() - kFrameNanos;
        dirty_ = true;
      }
      return;
    }
    awaitLastAnswer();
    if (!session_.suspend()) return toBackground();
    drawnAnew();
  }

  // Continued (SIGCONT): in the foreground the terminal is taken again (the shell may have set
  // it up for itself while the game stood), drawn anew and the game paused until a key; in the
  // background nothing is read or drawn, and the game stands until it is in the foreground.
  void continued() {
    if (!session_.inForeground()) return toBackground();
    if (background_) {
      background_ = false;
      watchInput(true);
    }
    session_.takeBack();
    drawnAnew();
    core_.hold(kInBackground, false);
  }

  void toBackground() {
    if (!background_) {
      background_ = true;
      watchInput(false);  // a read would stop the process (SIGTTIN)
      watchOutput(false);
      readCheck_.forget();  // an answer now is the shell's
      core_.hold(kInBackground, true);
    }
    // A job that cannot run in the background stops, so that the shell's "fg" continues it;
    // where it cannot be stopped it looks now and then whether it is in the foreground again.
    session_.stopInBackground();
  }

  // After the terminal was the shell's: everything drawn anew, and paused until a key.
  void drawnAnew() {
    readCheck_.forget();  // the output waiting was dropped, and a request with it
    takeTerminalSize();
    if (!dirty_) dirtySince_ = steadyNowNanos() - kFrameNanos;
    dirty_ = true;
    lastFrame_ = INT64_MIN / 2;
    core_.pause();  // a key goes on
  }

  void watchInput(bool on) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = STDIN_FILENO;
    epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, STDIN_FILENO, &event);
  }

  // Output waiting: sends more of it; whether that ended the wait (the terminal hung up).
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

  // A signal from outside, or the terminal hung up: the run is cut short (it can go on later).
  void hangUp() {
    if (!endAsked_) core_.requestEnd(session_.endSignal() != 0 ? session_.endSignal() : SIGHUP);
    endAsked_ = true;
  }

  // Sleeps in epoll_wait() until `deadline` at the latest, or until something arrives. Returns
  // whether it was woken: key presses or an end asked for (a resize only redraws).
  bool waitForInput(std::int64_t deadline) {
    const bool outputWaits = session_.outputWaiting();
    watchOutput(outputWaits && !background_);
    const Ready ready = waitUntil(wakeFor(deadline, outputWaits));
    bool woken = ready.writable && serviceWaitingOutput();
    // The terminal read again: the frame that waited goes out at the next service.
    if (ready.writable && !session_.outputWaiting() && dirty_) woken = true;
    const std::int64_t after = steadyNowNanos();
    lastInputCheck_ = after;
    std::vector<KeyPress> arrived;
    if (ready.keys && readKeys(after, arrived)) woken = true;
    if (decoder_.deadline() >= 0 && after >= decoder_.deadline()) decoder_.expire(after, arrived);
    if (ready.signalled && takeSignals(after)) woken = true;
    if (background_ && !endAsked_ && session_.inForeground()) continued();
    if (givePresses(arrived)) woken = true;
    return woken;
  }

  // What woke the sleep.
  struct Ready {
    bool keys = false, signalled = false, writable = false;
  };

  // The time the sleep must end by, `deadline` at the latest: a frame due, the stall to look
  // at (the terminal's buffer full, or a request unanswered), a bell, the key decoder's wait
  // for the rest of a sequence.
  std::int64_t wakeFor(std::int64_t deadline, bool outputWaits) const {
    std::int64_t wake = deadline;
    if (dirty_ && !ending_) {
      // A frame waits on the clock, or, while output waits, on the terminal: then the stall is
      // looked at in time.
      wake = std::min(wake, !outputWaits ? lastFrame_ + kFrameNanos
                            : stalled_   ? kNever
                                         : session_.lastOutputProgress() + kStallNanos);
    }
    if (!stalled_ && !ending_ && !background_) {
      wake = std::min(wake, readCheck_.unreadAt(kStallNanos));
    }
    if (!bells_.empty()) wake = std::min(wake, bells_.front());
    if (!notes_.empty()) wake = std::min(wake, notesUntil_);
    if (decoder_.deadline() >= 0) wake = std::min(wake, decoder_.deadline());
    if (background_) wake = std::min(wake, steadyNowNanos() + kBackgroundLookNanos);
    return wake;
  }

  Ready waitUntil(std::int64_t wake) {
    int timeout = -1;
    if (wake != kNever) {
      timeout = static_cast<int>(
          std::clamp<std::int64_t>((wake - steadyNowNanos() + 999'999) / 1'000'000, 0, 60'000));
    }
    epoll_event events[3];
    const int count = epoll_wait(epoll_, events, 3, timeout);
    Ready ready;
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      (fd == STDIN_FILENO   ? ready.keys
       : fd == outputWatch_ ? ready.writable
                            : ready.signalled) = true;
    }
    return ready;
  }

  // Reads what standard input has and decodes it into `arrived`; true when the terminal hung
  // up (the end is asked for).
  bool readKeys(std::int64_t now, std::vector<KeyPress>& arrived) {
    if (stdinClosed_) return false;
    char bytes[512];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
      decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)), now, arrived);
      return false;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    stdinClosed_ = true;  // the terminal hung up
    epoll_ctl(epoll_, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
    hangUp();
    return true;
  }

  // Takes the terminal's new size: too small, the game waits behind the size message until the
  // next key after it fits.
  void takeTerminalSize() {
    int rows = 0, columns = 0;
    session_.size(rows, columns);
    renderer_.setTerminalSize(rows, columns);
    core_.hold(kTooSmall, !renderer_.fits());
  }

  // Acts on the signals that came: a resize redraws, an end ends, a stop suspends. True when
  // an end was asked for.
  bool takeSignals(std::int64_t now) {
    const unsigned signals = session_.takeSignals();
    if (signals & kResized) {
      takeTerminalSize();
      if (!dirty_) dirtySince_ = now;
      dirty_ = true;
    }
    if (signals & kEndAsked) hangUp();
    if ((signals & kStopAsked) && !endAsked_) suspendAsked(false);
    if ((signals & kContinued) && !endAsked_) continued();
    return (signals & kEndAsked) != 0;
  }

  // Gives the core the decoded presses: the terminal's own keys (Ctrl+Z, its pause, the focus
  // reports) act here, the rest go to the game. True when there was any.
  bool givePresses(const std::vector<KeyPress>& arrived) {
    for (const KeyPress& press : arrived) {
      if (isSuspendKey(press)) {  // Ctrl+Z is no key in a terminal
        if (!endAsked_) suspendAsked(true);
        continue;
      }
      if (isFullScreenKey(press)) continue;
      switch (press.scanCode) {
        case kTerminalPause:
          core_.pause();
          break;
        case kTerminalFocusIn:
        case kTerminalFocusOut:
          core_.hold(kFocusLost, press.scanCode == kTerminalFocusOut);
          break;
        case kTerminalAnswer: {
          // It has taken everything up to the request.
          const std::int64_t now = steadyNowNanos();
          readCheck_.answered(now);
          holdWhileUnread(now);
          break;
        }
        default:
          core_.keyPressed(press);
          break;
      }
    }
    return !arrived.empty();
  }

  TerminalSession& session_;
  CellRenderer renderer_;
  TerminalKeyDecoder decoder_;
  std::unique_ptr<Display> shown_;   // the display as the last frame took it
  std::unique_ptr<Display> banded_;  // the same with the pause's band over it
  std::vector<std::string> notes_;   // the notes over the title, while they are shown
  std::int64_t notesUntil_;
  RealtimeCore core_;
  std::deque<std::int64_t> bells_;  // real times of the tones still to start
  bool kicked_ = false;
  bool paused_ = false;
  bool cannotSuspendShown_ = false;  // the band's line after Ctrl+Z that could not stop
  bool background_ = false;          // continued in the background: the terminal is the shell's
  // How often a game in the background that cannot stop looks whether it is in front again.
  static constexpr std::int64_t kBackgroundLookNanos = 500'000'000;
  ReadCheck readCheck_;   // whether the terminal has taken what was written, by its answers
  bool full_ = false;     // the terminal's buffer is full and has taken nothing for kStallNanos
  bool stalled_ = false;  // either way, the terminal has read nothing for kStallNanos
  int outputWatch_ = -1;
  bool watchingOutput_ = false;
  bool repaint_ = false;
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
  // The locale's character set for the cells and the keys; the terminal's capabilities. A
  // terminal the game cannot play on is refused before anything is sent to it.
  const char* locale = std::setlocale(LC_CTYPE, "");
  const ProfileLookup lookup = lookUpTerminal(std::getenv("TERM"));
  if (lookup.refused) {
    std::fprintf(stderr, "vurek: %s\n", lookup.message.c_str());
    return 2;
  }
  if (!lookup.message.empty()) std::fprintf(stderr, "vurek: %s\n", lookup.message.c_str());
  const CellCharset charset = charsetOfLocale(lookup.profile, locale);
  std::vector<ScriptCommand> script;
  if (!loadReplay(options.replayFile, script, options.replayGame)) return 2;

  // The recording is refused before the terminal is taken when it would destroy data.
  ScriptRecorder recorder;
  if (!options.recordFile.empty()) {
    std::string error;
    if (!recorder.open(options.recordFile, error)) {
      std::fprintf(stderr, "vurek: %s\n", error.c_str());
      return 2;
    }
  }

  RunsAtStart runs;
  if (!settleRunsAtStart(options.watch, options.watchFile, !options.replayFile.empty(),
                         !options.recordFile.empty(), runs)) {
    return 2;
  }

  // Before the terminal is taken, which holds standard error back. A watcher plays in its own
  // folder, on a copy.
  if (!scriptHasHead(script) && !options.watch) playInDataFolderWhenMissing();
  startExplaining(!scriptHasHead(script));
  TerminalSession session;
  std::string error;
  if (!session.open(lookup.profile, error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  int endSignal = 0;
  RunKeeping keeping(options.recordFile.empty() && !options.noKeep && !options.watch);
  for (bool again = true; again;) {
    TerminalFrontEnd frontEnd(options, session, lookup.profile, charset, std::move(script),
                              options.recordFile.empty() ? keeping.recorder() : &recorder,
                              &runs.cut, options.watch ? &runs.watched : nullptr);
    status = frontEnd.core().run(program);
    endSignal = frontEnd.endSignal();
    // A run that was to go on and did not replay: the game starts anew, as ever.
    again = frontEnd.core().resumeFailed() && endSignal == 0;
    script.clear();
  }
  session.close();
  if (charset.transliterates()) {
    std::fprintf(stderr, "vurek: %s has no Cyrillic letters: the texts were shown in Latin ones\n",
                 charset.codeset().c_str());
  }
  // A recording that could not be written whole fails the run that ended well.
  if (!recorder.close(error)) {
    std::fprintf(stderr, "vurek: %s\n", error.c_str());
    if (status == 0 && endSignal == 0) status = 2;
  }
  // Ended from outside (SIGTERM, the link dropped): the usual status for that signal.
  return exitStatusOf(status, endSignal);
}

}  // namespace vurek
