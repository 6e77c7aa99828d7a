// The browser front end: the game runs on the page's main thread and sleeps (with the stack saved
// by Asyncify) until the pacer's deadline or a key press, while the page draws the picture, takes
// key presses and plays the tones. The page's script (page.js) calls the functions at the end of
// this file.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/codepage.h"
#include "console/ending.h"
#include "console/failure.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/pckeys.h"
#include "console/screen.h"
#include "console/sound.h"
#include "game/game.h"
#include "hosts/keys/domcodes.h"
#include "hosts/keys/pckeypress.h"
#include "hosts/realtime/core.h"
#include "hosts/realtime/gamepad.h"
#include "hosts/realtime/localtime.h"
#include "hosts/realtime/pauseband.h"
#include "hosts/realtime/resume.h"
#include "hosts/script/command.h"
#include "hosts/script/recorder.h"

namespace vurek {

namespace {

std::int64_t nowNanos() {
  return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

// The page plays a tone (page.js).
EM_JS(void, pageTone, (double startMillis, double seconds, double hertz),
      { vurekPage.tone(startMillis, seconds, hertz); });

// One sleep of the game: until `millis` have passed (negative: no time limit) or pageWake came.
// With `withFrame`, a sleep that would end shortly before the page's next frame is due ends
// with that frame instead (page.js).
EM_ASYNC_JS(void, pageSleep, (double millis, int withFrame),
            { await vurekPage.sleep(millis, Boolean(withFrame)); });
EM_JS(void, pageWake, (), { vurekPage.wake(); });

// The record file's storage (page.js), shared with the page's other tabs: brought up to date
// before the file is read or replaced, and a replacement stored before the other tabs go on.
EM_ASYNC_JS(void, pageRefreshFiles, (int replacing),
            { await vurekPage.refreshFiles(Boolean(replacing)); });
EM_ASYNC_JS(void, pageReplacementOver, (), { await vurekPage.replacementOver(); });

// A key press came in since the game last slept: its next sleep ends at once. Set first, then
// pageWake, so that a sleep under way ends too.
bool woken = false;
void wake() {
  woken = true;
  pageWake();
}
// The picture changed since the page last took it; the page draws it at its next frame.
bool pictureDirty = false;
EM_JS(void, pageWantsFrame, (), { vurekPage.wantFrame(); });
void pictureNowDirty() {
  if (pictureDirty) return;
  pictureDirty = true;
  pageWantsFrame();
}

// The picture as the page draws it: the pixel values (0-15) of the rectangles that changed
// since the page last took it, each row by row and one after the other, with the colours the
// values show. The console says which cells changed (takeChangedPicture), so nothing else of
// the picture is looked at; the page's worker turns the values into colours.
struct Frame {
  std::uint8_t values[kPictureHeight * kPictureWidth];
  std::uint32_t colours[16];  // as the canvas's bytes are read 4 at a time: 0xAABBGGRR
  bool drawn = false;
};
Frame frame;
// How many rectangles changed, then x, y, width and height of each: one for each run of text
// rows that changed one after the other, as wide as their changed cells.
int changed[1 + 4 * kScreenRows];

const Display& shownDisplay() {
  return programEnded() ? displayBeforeEnding() : display();
}

// The rectangle in `changed` at `index`, its values packed at `to`; returns where the next goes.
std::uint8_t* packRectangle(const Display& shown, int index, int top, int bottom, int left,
                            int right, std::uint8_t* to) {
  const int x = (left - 1) * kGlyphWidth;
  const int width = (right - left + 1) * kGlyphWidth;
  const int y = (top - 1) * kGlyphHeight;
  const int height = (bottom - top + 1) * kGlyphHeight;
  int* rectangle = &changed[1 + 4 * index];
  rectangle[0] = x;
  rectangle[1] = y;
  rectangle[2] = width;
  rectangle[3] = height;
  for (int row = y; row < y + height; ++row) {
    std::memcpy(to, &shown.pixels[row][x], static_cast<std::size_t>(width));
    to += width;
  }
  return to;
}

// Takes what changed of the display (everything: all of it) into the frame; returns whether
// anything did.
bool updateFrame(bool everything) {
  static Display taken;  // the console's copy of the display (only which cells changed counts)
  ChangedCells cells = takeChangedPicture(taken);
  const Display& shown = shownDisplay();
  std::uint32_t colours[16];
  for (int value = 0; value < 16; ++value) {
    const std::uint32_t rgb = pixelColour(shown, value);
    colours[value] = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  }
  if (!frame.drawn || std::memcmp(colours, frame.colours, sizeof colours) != 0) everything = true;
  std::memcpy(frame.colours, colours, sizeof colours);
  frame.drawn = true;
  if (everything) {
    for (ChangedCells::Columns& columns : cells.rows) columns = {1, kScreenColumns};
  }
  int count = 0;
  std::uint8_t* to = frame.values;
  for (int row = 1; row <= kScreenRows;) {
    if (cells.rows[row - 1].empty()) {
      ++row;
      continue;
    }
    const int top = row;
    int left = kScreenColumns, right = 1;
    for (; row <= kScreenRows && !cells.rows[row - 1].empty(); ++row) {
      left = std::min(left, cells.rows[row - 1].left);
      right = std::max(right, cells.rows[row - 1].right);
    }
    to = packRectangle(shown, count++, top, row - 1, left, right, to);
  }
  changed[0] = count;
  return count > 0;
}

// The band shown over the canvas while the game is paused (page.js places it), as RGBA bytes of
// its 640 x 14 pixels in the colours the picture shows.
std::uint8_t band[kGlyphHeight][kPictureWidth][4];
EM_JS(void, pageShowPause, (int paused), { vurekPage.showPause(paused); });
EM_JS(void, pageCutTones, (), { vurekPage.cutTones(); });

void paintBand(const Bands& bands) {
  static std::unique_ptr<Display> copy;
  const Display& shown = shownDisplay();
  const Display& banded = withBands(shown, bands, copy);
  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const std::uint32_t rgb =
          pixelColour(shown, banded.pixels[(kPauseBandRow - 1) * kGlyphHeight + y][x]);
      std::uint8_t* out = band[y][x];
      out[0] = static_cast<std::uint8_t>(rgb >> 16);
      out[1] = static_cast<std::uint8_t>(rgb >> 8);
      out[2] = static_cast<std::uint8_t>(rgb);
      out[3] = 255;
    }
  }
}

// --- What waits for the player -----------------------------------------------------------
// The page offers the controls that fit what the game waits for (the core's waiting(): the
// title's and the results' key waits take any key, the briefing's a class digit, play the
// cursor keys, the name entry typed characters); page.js hears of every change.
EM_JS(void, pageWaitingChanged, (int kind), { vurekPage.waitingChanged(kind); });
// A replay held to its recording's end (share.js shows that it was verified).
EM_JS(void, pageReplayEnded, (), { vurekPage.replayEnded(); });
// The answer to the offer of a game cut short is in its run: page.js stores it.
EM_JS(void, pageOfferAnswered, (), { vurekPage.offerAnswered(); });

// The keys the page's settings chose to steer with (vurek_steer), for every game from now on.
ChosenKeys pageKeys;

// The page's side of the real-time core; it replays a script first, when there is one, as the
// window does.
class PageFrontEnd final : public RealtimeFrontEnd {
 public:
  // Held pauses: the tab is hidden, or the page lost the focus.
  enum : unsigned { kHidden = 1, kBlurred = 2 };

  PageFrontEnd(std::vector<ScriptCommand> script, ScriptRecorder* recorder, CutRun* offer)
      : core_(*this, RealtimeCore::Setup{.speedPercent = 100,
                                         .sound = true,
                                         .script = std::move(script),
                                         .scriptName = "the script in the address",
                                         .recorder = recorder,
                                         .offer = offer,
                                         .keys = pageKeys,
                                         .frontEndName = "page"}) {}

  RealtimeCore& core() { return core_; }

  // A key went down on the page; false when the game has no use for it.
  bool press(int usage, const KeyModifiers& modifiers, bool repeat) {
    return core_.keyDown(usage, modifiers, repeat).taken;
  }

  // A character typed on the page's text input: the key that types it (Backspace and Enter
  // too); false for a character no key types.
  bool type(unsigned char character) {
    const auto key = pcKeyTyping(character);
    if (!key) return false;
    core_.keyPressed(KeyPress{key->scanCode, character, false});
    return true;
  }

  // RealtimeFrontEnd.
  std::int64_t now() override { return nowNanos(); }
  void sleep(std::int64_t deadline) override {
    if (!woken) {
      if (deadline == kNoDeadline) {
        pageSleep(-1, 0);
      } else {
        const std::int64_t now = nowNanos();
        const std::int64_t left = deadline - now;
        if (left > 0) pageSleep(static_cast<double>(left) / 1e6, mayWakeWithFrame(now) ? 1 : 0);
      }
    }
    woken = false;
  }
  void wakeUp() override { wake(); }
  std::uint32_t localTimerTicks() override { return timerTicksOfLocalTime(); }
  void pictureChanged() override { pictureNowDirty(); }
  void playTone(std::int64_t start, std::int64_t length, double hertz) override {
    tonesUntil_ = std::max(tonesUntil_, start + length);
    pageTone(static_cast<double>(start) / 1e6, static_cast<double>(length) / 1e9, hertz);
  }
  void cutTones() override { pageCutTones(); }
  void pauseShown(bool paused) override;
  void waitingChanged(KeyWait) override;
  void programEnding(int) override { pictureNowDirty(); }
  void replayEnded() override { pageReplayEnded(); }
  void offerAnswered() override { pageOfferAnswered(); }

  // The machine stands still while the storage is brought up to date or stored (another tab
  // may hold it): the pace goes on from then.
  bool refreshFiles(bool replacing) override {
    pageRefreshFiles(replacing ? 1 : 0);
    return true;
  }
  bool replacementOver() override {
    pageReplacementOver();
    return true;
  }

 private:
  // Whether the game's sleep may end up to a frame's slack later than its deadline, with the
  // page's next frame: on the title, which draws all the time (about 40 wake-ups a second
  // become one a frame) and sounds nothing. Elsewhere a sleep ends on time: play's steps start
  // on time, and so do tones.
  bool mayWakeWithFrame(std::int64_t now) const {
    return announcedKeyWait() == KeyWait::kAnyKey && now >= tonesUntil_;
  }

  RealtimeCore core_;
  std::int64_t tonesUntil_ = 0;  // when the last tone handed over ends
};

PageFrontEnd* running = nullptr;

}  // namespace

}  // namespace vurek

namespace vurek {

// --- The gamepad -------------------------------------------------------------------------
// The page reads the pads (page.js) and hands their presses here; the class band of the
// briefing lies where the pause's band does.
Gamepad pad;

// The class band while the briefing waits and a pad is there, unless the pause's band stands.
void showBands() {
  if (!running) return;
  RealtimeCore& core = running->core();
  if (core.paused()) return;
  const int shown = pad.bandClass(core.waiting());
  if (shown >= 0) paintBand(Bands{.paused = false, .note = classBandText(shown), .belowPause = ""});
  pageShowPause(shown >= 0 ? 1 : 0);
}

// The offer of a game cut short stands in the pause's place (2), before the title, over the
// blank screen the program starts on.
void PageFrontEnd::pauseShown(bool paused) {
  if (!paused) return showBands();
  const bool asking = core_.asking();
  paintBand(Bands{.paused = !asking, .note = asking ? offerBandText() : "", .belowPause = ""});
  if (asking) pictureNowDirty();
  pageShowPause(asking ? 2 : 1);
}

void PageFrontEnd::waitingChanged(KeyWait waiting) {
  showBands();
  pageWaitingChanged(static_cast<int>(waiting));
}

}  // namespace vurek

extern "C" {

// Where the run being played is recorded (in memory, for share.js).
constexpr const char* kRunRecording = "/run.rec";
// Where page.js puts the runs of earlier visits that a closed tab or a reload cut short, from
// the page's storage, each with the time it was kept as its file's time.
constexpr const char* kCutRuns = "/cut";
// The run cut short that is offered, while vurek_run runs, and the file the run grows in.
vurek::CutRun* offered = nullptr;
std::string recordingNow;

// Runs one game (until the program ends) and returns its exit status; a script of the headless
// format, when not empty, is replayed first; else, with `offer`, the newest run in kCutRuns that
// was cut short in a game is offered to go on first (the lines that say why a run is not
// offered go to the console). Returns -1 with the reason on the console when the script cannot
// be read.
EMSCRIPTEN_KEEPALIVE int vurek_run(const char* scriptText, int offer) {
  using namespace vurek;
  std::vector<ScriptCommand> script;
  if (scriptText && *scriptText) {
    std::string error;
    if (!readScript(std::string_view(scriptText), script, error)) {
      std::fprintf(stderr, "vurek: the script in the address: %s\n", error.c_str());
      return -1;
    }
  }
  // The run is recorded as it goes into a file in memory, which the page shares as a link
  // (share.js); a recording that cannot be made leaves the game as it is.
  ScriptRecorder recorder;
  recordingNow = kRunRecording;
  std::remove(kRunRecording);
  std::string why;
  const bool recording = recorder.open(kRunRecording, why);
  if (!recording) std::fprintf(stderr, "vurek: the run is not recorded: %s\n", why.c_str());
  CutRun cut;
  if (offer && script.empty()) {
    std::string notes;
    cut = findCutRun(kCutRuns, static_cast<std::int64_t>(std::time(nullptr)), notes);
    if (!notes.empty()) std::fputs(notes.c_str(), stderr);
  }
  PageFrontEnd frontEnd(std::move(script), recording ? &recorder : nullptr, &cut);
  running = &frontEnd;
  offered = &cut;
  frame.drawn = false;
  woken = false;
  explainFailures(true);  // a fatal error's line in plain words, shown under the picture
  int status = frontEnd.core().run(runGame);
  // A run that was to go on and did not replay: the game starts anew, as ever.
  if (frontEnd.core().resumeFailed() && !frontEnd.core().endedByRequest()) {
    frontEnd.core().startAnew();
    status = frontEnd.core().run(runGame);
  }
  running = nullptr;
  offered = nullptr;
  if (recording && !recorder.close(why)) std::fprintf(stderr, "vurek: %s\n", why.c_str());
  return status;
}

// The file the run being played grows in now (or grew in, once it has ended): kRunRecording,
// or the run cut short that went on.
EMSCRIPTEN_KEEPALIVE const char* vurek_recording() {
  using namespace vurek;
  if (running && running->core().resumed()) recordingNow = offered->path;
  return recordingNow.c_str();
}
// The offer of a game cut short is answered (1 yes, 0 no): Д and Н as the layout types them
// (KeyboardEvent.key), a tap.
EMSCRIPTEN_KEEPALIVE void vurek_answer(int yes) {
  if (vurek::running) vurek::running->core().answerOffer(yes != 0);
}
// The tab is being left (closed, reloaded, hidden): the run notes the checkpoint the game
// sleeps at, before page.js keeps it.
EMSCRIPTEN_KEEPALIVE void vurek_leaving() {
  if (vurek::running) vurek::running->core().noteLeaving();
}

// A key went down: its KeyboardEvent.code, the shift state (bits: 1 Shift, 2 Ctrl, 4 Alt,
// 8 Caps Lock, 16 Num Lock) and the Latin letter its KeyboardEvent.key is (0 for anything else).
// Returns 1 when the game takes the key.
EMSCRIPTEN_KEEPALIVE int vurek_key(const char* code, int modifiers, int repeat, int letter) {
  using namespace vurek;
  if (!running) return 0;
  int usage = usageOfDomCode(code);
  if (usage < 0) return 0;
  usage = usageOnLayout(usage, static_cast<char32_t>(letter));
  const KeyModifiers shiftState{(modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0,
                                (modifiers & 8) != 0, (modifiers & 16) != 0};
  return running->press(usage, shiftState, repeat != 0) ? 1 : 0;
}

// A character typed on the page's text input: 20h to 7Eh, Backspace (08h), Enter (0Dh) or Esc
// (1Bh), given as the key that types it would be. Returns 1 when the game takes it.
EMSCRIPTEN_KEEPALIVE int vurek_type(int character) {
  using namespace vurek;
  const bool printable = character >= 0x20 && character <= 0x7E;
  if (!running || (!printable && character != 0x08 && character != 0x0D && character != 0x1B))
    return 0;
  return running->type(static_cast<unsigned char>(character)) ? 1 : 0;
}
// The steering keys of the page's settings, as the settings file's steer, up, down, left and
// right take them: a set ("arrows", "wasd", "hjkl", "digits") and more keys by the script
// language's names, separated by spaces. Returns "" when taken (from the next press on), else
// why not (the keys stay as they were).
EMSCRIPTEN_KEEPALIVE const char* vurek_steer(const char* set, const char* up, const char* down,
                                             const char* left, const char* right) {
  using namespace vurek;
  static std::string why;
  ChosenKeys keys;
  why.clear();
  if (!chooseKeys(set, {up, down, left, right, ""}, keys, why)) return why.c_str();
  pageKeys = keys;
  if (running) running->core().chooseKeys(std::move(keys));
  return "";
}
// Ends a pause that nothing holds, with no key (the settings panel closed).
EMSCRIPTEN_KEEPALIVE void vurek_resume() {
  if (vurek::running) vurek::running->core().resume();
}
// What the game waits for: 0 nothing the page's controls give, 1 any key (the title, the
// results), 2 a class digit (the briefing), 3 the cursor keys (play), 4 typed characters (the
// name entry).
EMSCRIPTEN_KEEPALIVE int vurek_waiting() {
  return vurek::running ? static_cast<int>(vurek::running->core().waiting()) : 0;
}
// Whether the game is paused (until the next key).
EMSCRIPTEN_KEEPALIVE int vurek_paused() {
  return vurek::running && vurek::running->core().paused() ? 1 : 0;
}

// The pixel values (0-15) of what changed of the picture since the last call (everything,
// with `everything`), rectangle after rectangle, each row by row; null when nothing did.
// vurek_changed() gives the rectangles (their count, then x, y, width and height of each),
// vurek_colours() the 16 colours the values show, 0xAABBGGRR.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vurek_picture(int everything) {
  using namespace vurek;
  if (!pictureDirty && !everything) return nullptr;
  pictureDirty = false;
  return updateFrame(everything != 0) ? vurek::frame.values : nullptr;
}
EMSCRIPTEN_KEEPALIVE const int* vurek_changed() {
  return vurek::changed;
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vurek_colours() {
  return vurek::frame.colours;
}
// The 25 rows of text shown, in UTF-8, one line each.
EMSCRIPTEN_KEEPALIVE const char* vurek_text() {
  using namespace vurek;
  static std::string text;
  text.clear();
  for (int row = 1; row <= kScreenRows; ++row) {
    text += cp866ToUtf8(rowText(shownDisplay(), row));
    text += '\n';
  }
  return text.c_str();
}
// The pause's band, RGBA bytes of 640 x 14 pixels, as it stands while the game is paused.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vurek_band() {
  return &vurek::band[0][0][0];
}
// The page can no longer be seen (`reason` 1: the tab is hidden) or reached with keys (2: it lost
// the focus), `held` 1, or can be again, 0: the game pauses, and goes on at the next key once
// nothing holds it.
EMSCRIPTEN_KEEPALIVE void vurek_hold(int reason, int held) {
  if (vurek::running) vurek::running->core().hold(static_cast<unsigned>(reason), held != 0);
}
// The border colour shown, 0xRRGGBB.
EMSCRIPTEN_KEEPALIVE int vurek_border() {
  return static_cast<int>(vurek::egaColour(vurek::shownDisplay().background));
}

// A pad's button went down: its number in the Gamepad API's standard mapping.
EMSCRIPTEN_KEEPALIVE void vurek_pad(int button) {
  using namespace vurek;
  // The standard mapping's buttons, as the pad's PadButton.
  static constexpr int kButtons[] = {
      int(PadButton::kSouth),
      int(PadButton::kEast),
      int(PadButton::kWest),
      int(PadButton::kNorth),
      int(PadButton::kLeftShoulder),
      int(PadButton::kRightShoulder),
      -1,
      -1,
      int(PadButton::kBack),
      int(PadButton::kStart),
      -1,
      -1,
      int(PadButton::kUp),
      int(PadButton::kDown),
      int(PadButton::kLeft),
      int(PadButton::kRight),
  };
  if (!running || button < 0 || button >= int(std::size(kButtons)) || kButtons[button] < 0) return;
  RealtimeCore& core = running->core();
  Gamepad::act(core, pad.buttonDown(static_cast<PadButton>(kButtons[button]), core.waiting(),
                                    core.paused(), core.asking()));
  showBands();
}
// The left stick of a pad at (x, y) thousandths, y downwards.
EMSCRIPTEN_KEEPALIVE void vurek_stick(int x, int y) {
  using namespace vurek;
  if (!running) return;
  RealtimeCore& core = running->core();
  Gamepad::act(core, pad.stickMoved(x / 1000.0, y / 1000.0, core.waiting(), core.paused()));
}
// How many pads are connected.
EMSCRIPTEN_KEEPALIVE void vurek_pads(int count) {
  vurek::pad.padsThere(count > 0);
  vurek::showBands();
}
}
