// The page around the game: the canvas, the keyboard, the speaker and the record file's storage.
// The game itself (vurek.js, vurek.wasm) runs on this thread and sleeps until its next deadline
// or a key press, while everything here runs.
'use strict';

(function () {
  const kWidth = 640;
  const kHeight = 350;
  const canvas = document.getElementById('screen');
  const endedLine = document.getElementById('ended');
  const loadingLine = document.getElementById('loading');
  let border = -1;
  let status = null;    // the exit status once the program has ended
  let explanation = '';  // a fatal error's line in plain words, shown under the ended line
  let running = false;
  let firstFrameAt = null;
  let havePicture = false;  // a picture of the game has been drawn

  // The player's settings (the panel «Настройки»), kept in the page's storage: the steering
  // keys (a set, and a key of the player's choosing for each direction, by the names the
  // game's scripts use), the sound, square pixels, and the side the controls stand on.
  const kSettingsKey = 'vurek-settings';
  const kDefaultSettings = Object.freeze({ steer: 'arrows', up: '', down: '', left: '',
                                           right: '', sound: true, squarePixels: false,
                                           side: 'right' });
  function loadSettings() {
    const loaded = Object.assign({}, kDefaultSettings);
    try {
      const stored = JSON.parse(localStorage.getItem(kSettingsKey) || '{}');
      for (const [name, value] of Object.entries(kDefaultSettings)) {
        if (typeof stored[name] === typeof value) loaded[name] = stored[name];
      }
    } catch (e) {
      // No storage (a private window), or something else in its place: the defaults.
    }
    return loaded;
  }
  let settings = loadSettings();

  // --- The picture -------------------------------------------------------------------------

  // The canvas is drawn by a worker of its own where the browser allows it: each frame drawn
  // costs a copy of the whole canvas, which then does not hold up the game's thread.
  //
  // As in the window, the picture is enlarged by whole numbers of pixels without smoothing (the
  // canvas holds 640 x 350 times those), and the browser scales that once, smoothly, into the
  // 4:3 rectangle that place() gives it; the rest of the page shows the border colour.
  // A frame brings the pixel values (0-15) of the rectangles that changed and, when they
  // changed, the 16 colours they show (takePicture, below); each rectangle is coloured and
  // enlarged at once into an image of the canvas's size, and only that part of the image is
  // put into the canvas. The values are kept, for a canvas of another size.
  // (Self-contained: it also runs as the worker's source.)
  function makePainter(canvas) {
    const context = canvas.getContext('2d', { alpha: false });
    const values = new Uint8Array(640 * 350);
    let colours = new Uint32Array(16);
    let times = [1, 1];
    let image = null;
    let pixels = null;  // the image's, 4 bytes each
    function paint(x, y, width, height) {
      const [across, down] = times;
      const stride = 640 * across;
      for (let row = y; row < y + height; ++row) {
        let from = row * 640 + x;
        const start = row * down * stride + x * across;
        for (let to = start, end = start + width * across; to < end; ++from) {
          const colour = colours[values[from] & 15];
          for (let k = 0; k < across; ++k) pixels[to++] = colour;
        }
        for (let k = 1; k < down; ++k) pixels.copyWithin(start + k * stride, start, start + width * across);
      }
      context.putImageData(image, 0, 0, x * across, y * down, width * across, height * down);
    }
    return (message) => {
      if (message.times) {
        times = message.times;
        canvas.width = 640 * times[0];
        canvas.height = 350 * times[1];
        image = new ImageData(canvas.width, canvas.height);
        pixels = new Uint32Array(image.data.buffer);
        paint(0, 0, 640, 350);
        return;
      }
      if (message.colours) colours = message.colours;
      const { rectangles } = message;
      for (let i = 0, at = 0; i < rectangles.length; i += 4) {
        const [x, y, width, height] = rectangles.slice(i, i + 4);
        for (let row = y; row < y + height; ++row, at += width) {
          values.set(message.values.subarray(at, at + width), row * 640 + x);
        }
        paint(x, y, width, height);
      }
    };
  }

  let drawnInWorker = false;
  const painter = (function () {
    if (canvas.transferControlToOffscreen && window.Worker && window.OffscreenCanvas) {
      try {
        const source = 'let paint = null; onmessage = (event) => { if (event.data.canvas) {' +
            ' paint = (' + makePainter.toString() + ')(event.data.canvas); return; }' +
            ' paint(event.data); };';
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        const offscreen = canvas.transferControlToOffscreen();
        worker.postMessage({ canvas: offscreen }, [offscreen]);
        drawnInWorker = true;
        return (message) => worker.postMessage(message, message.values ? [message.values.buffer] : []);
      } catch (error) {
        console.warn('vurek: drawing on the page itself:', error);
      }
    }
    return makePainter(canvas);
  })();

  // --- Where the picture and the controls go --------------------------------------------

  // The picture takes the largest 4:3 rectangle of the visible viewport (visualViewport: what
  // a phone shows with its keyboard open) that leaves the controls their room beside it: right
  // of it on a screen wider than 4:3, below it on a taller one. Where the margin the 4:3 shape
  // leaves is wide enough the picture stays centred; else it shrinks for the controls.
  const panel = document.getElementById('panel');
  const touchScreen = navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
  let touchControls = touchScreen;  // the on-screen controls (a button switches them)
  const kToolsRoomBelow = 52;       // the tool buttons alone, below the picture
  const kToolsRoomBeside = 96;      // or beside it (the licences' link is the widest)
  const kTouchRoomBelow = 220;      // the tools and a group of controls, below the picture
  const kTouchRoomBeside = 190;     // or beside it

  function fit(width, height) {
    let w = Math.max(1, width);
    let h = Math.max(1, height);
    // 4:3 as the display showed it, or the picture's own 640 x 350 with square pixels.
    const ratio = settings.squarePixels ? kWidth / kHeight : 4 / 3;
    if (w > h * ratio) w = Math.round(h * ratio); else h = Math.round(w / ratio);
    return [w, h];
  }

  let times = [0, 0];
  let placed = null;  // the picture's rectangle on the page, [left, top, width, height]
  function place() {
    const view = window.visualViewport;
    const width = view ? view.width : window.innerWidth;
    const height = view ? view.height : window.innerHeight;
    const x0 = view ? view.offsetLeft : 0;
    const y0 = view ? view.offsetTop : 0;
    const beside = width * 3 > height * 4;
    const room = touchControls ? (beside ? kTouchRoomBeside : kTouchRoomBelow)
                               : (beside ? kToolsRoomBeside : kToolsRoomBelow);
    let [w, h] = fit(width, height);
    let areaWidth = width;
    let areaHeight = height;
    if (beside && (width - w) / 2 < room) areaWidth = width - room;
    if (!beside && (height - h) / 2 < room) areaHeight = height - room;
    [w, h] = fit(areaWidth, areaHeight);
    // The controls on the left hand's side: the picture in the area right of them.
    const leftHand = beside && settings.side === 'left';
    const left = x0 + (leftHand ? width - areaWidth : 0) + Math.floor((areaWidth - w) / 2);
    const top = y0 + Math.floor((areaHeight - h) / 2);
    canvas.style.left = left + 'px';
    canvas.style.top = top + 'px';
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    placed = [left, top, w, h];
    // The controls fill the rest on their side of the picture.
    const panelBox = leftHand ? [x0, y0, left - x0, height]
                   : beside ? [left + w, y0, x0 + width - left - w, height]
                            : [x0, top + h, width, y0 + height - top - h];
    panel.style.left = panelBox[0] + 'px';
    panel.style.top = panelBox[1] + 'px';
    panel.style.width = Math.max(0, panelBox[2]) + 'px';
    panel.style.height = Math.max(0, panelBox[3]) + 'px';
    panel.classList.toggle('beside', beside);
    panel.classList.toggle('touch', touchControls);
    panel.classList.toggle('left-hand', settings.side === 'left');
    const scale = window.devicePixelRatio || 1;
    // The whole number nearest the scale (at least 1, and below 1.5 the next one up): the
    // canvas stays near the size shown, whose every frame the browser copies and scales
    // (1280 x 700 rather than 1280 x 1050 for 1067 x 800, with the same look).
    const whole = (exact) => Math.max(1, exact < 1.5 ? Math.ceil(exact) : Math.round(exact));
    const wanted = [whole(w * scale / kWidth), whole(h * scale / kHeight)];
    if (wanted[0] !== times[0] || wanted[1] !== times[1]) {
      times = wanted;
      painter({ times });
    }
  }

  // What changed of the game's picture since it was last taken (everything, with
  // `everything`): { values, rectangles, colours } as the painter takes them (colours only when
  // they are not those last taken, or with `everything`), or null when nothing changed.
  let coloursTaken = null;
  function takePicture(everything) {
    const pointer = Module._vurek_picture(everything ? 1 : 0);
    if (!pointer) return null;
    const heap = Module.HEAPU8;
    const counted = new Int32Array(heap.buffer, Module._vurek_changed(), 1);
    const rectangles = Array.from(new Int32Array(heap.buffer, counted.byteOffset + 4, 4 * counted[0]));
    let size = 0;
    for (let i = 0; i < rectangles.length; i += 4) size += rectangles[i + 2] * rectangles[i + 3];
    const taken = { values: heap.slice(pointer, pointer + size), rectangles };
    const colours = new Uint32Array(heap.buffer, Module._vurek_colours(), 16);
    if (everything || !coloursTaken || colours.some((colour, i) => colour !== coloursTaken[i])) {
      coloursTaken = colours.slice();
      taken.colours = coloursTaken.slice();
    }
    return taken;
  }

  // Takes the game's picture when it changed (or always, with `everything`) and shows it;
  // returns what was taken (null: nothing changed), or false before the game runs.
  function draw(everything) {
    if (!Module.calledRun) return false;
    const colour = Module._vurek_border();
    if (colour !== border) {
      border = colour;
      document.body.style.background = '#' + colour.toString(16).padStart(6, '0');
    }
    const taken = takePicture(everything);
    if (taken) {
      // (The values go to the worker: the caller of a whole picture keeps a copy.)
      painter(everything ? Object.assign({}, taken, { values: taken.values.slice() }) : taken);
      havePicture = true;
      if (firstFrameAt === null && border !== 0) {
        firstFrameAt = performance.now();
        loadingLine.style.display = 'none';
        afterFirstFrame();
      }
    }
    return taken;
  }

  // The game asks for a frame when its picture changed; at most 25 frames a second are drawn,
  // which the title's animation, changing the picture all the time, would otherwise exceed.
  // The game runs on this thread, so a frame can only be taken while it sleeps: its sleep
  // decides when (frameAsGameSleeps). With the canvas in its worker the page itself draws
  // nothing, so a timer takes the picture (an animation frame would make the page run its
  // rendering for nothing).
  const kLeastMillisBetweenFrames = 40;
  let framePending = false;
  let frameTimer = null;  // the timer that takes the next frame
  let lastDrawnAt = -1e9;
  function frame() {
    framePending = false;
    frameTimer = null;
    if (draw(false)) lastDrawnAt = performance.now();
  }
  function frameIn(millis) {
    frameTimer = drawnInWorker ? setTimeout(frame, millis)
                               : setTimeout(() => requestAnimationFrame(frame), millis);
  }
  function wantFrame() {
    if (framePending) return;
    framePending = true;
    if (endSleep) frameIn(Math.max(0, lastDrawnAt + kLeastMillisBetweenFrames - performance.now()));
  }
  // The game goes to sleep for `millis` (negative: until a key): a frame that is due is taken
  // in this same task, as soon as the game's stack is put away, rather than by a task of its
  // own; one that is not due yet gets its timer. With `withFrame` (the title, which changes its
  // picture all the time), where that frame is due less than kFrameSlackMillis after the sleep
  // would end, the sleep ends with it instead, so that the game wakes once a frame rather than
  // about 40 times a second besides. Returns how long the sleep lasts then, or null when it
  // ends on time.
  const kFrameSlackMillis = 24;
  function frameAsGameSleeps(millis, withFrame) {
    if (!framePending || frameTimer !== null) return null;
    const due = lastDrawnAt + kLeastMillisBetweenFrames - performance.now();
    if (due <= 0) {
      queueMicrotask(frame);
      frameTimer = true;
    } else if (withFrame && millis >= 0 && due > millis && due - millis <= kFrameSlackMillis) {
      return due;
    } else {
      frameIn(due);
    }
    return null;
  }
  // The sleep that frameAsGameSleeps lengthened has ended: with the frame, or before it (a key
  // woke the game): the frame then waits for its time.
  function frameAfterSleep(onTime) {
    if (onTime) frame(); else frameIn(Math.max(0, lastDrawnAt + kLeastMillisBetweenFrames - performance.now()));
  }

  window.addEventListener('resize', place);
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', place);
    window.visualViewport.addEventListener('scroll', place);
  }
  document.addEventListener('fullscreenchange', place);
  place();

  // --- The pause ---------------------------------------------------------------------------

  // While the game is paused a band in its own glyphs lies over the middle row of the picture
  // (the picture under it stays as it was).
  const kBandRow = 13;
  const kBandHeight = 14;
  const band = document.createElement('canvas');
  band.id = 'pause';
  band.width = kWidth;
  band.height = kBandHeight;
  band.style.cssText = 'position: fixed; display: none; image-rendering: pixelated; ' +
      'pointer-events: none';
  canvas.after(band);
  function placeBand() {
    const top = parseFloat(canvas.style.top) || 0;
    const height = parseFloat(canvas.style.height) || kHeight;
    band.style.left = canvas.style.left;
    band.style.width = canvas.style.width;
    band.style.top = (top + height * (kBandRow - 1) * kBandHeight / kHeight) + 'px';
    band.style.height = (height * kBandHeight / kHeight) + 'px';
  }
  // (`paused` 2: the offer of a game cut short stands in the pause's place.)
  function showPause(paused) {
    if (paused) {
      const pointer = Module._vurek_band();
      const pixels = new Uint8ClampedArray(
          Module.HEAPU8.subarray(pointer, pointer + kWidth * kBandHeight * 4));
      band.getContext('2d').putImageData(new ImageData(pixels, kWidth, kBandHeight), 0, 0);
      placeBand();
    }
    band.style.display = paused ? 'block' : 'none';
    showOffer(paused === 2);
  }
  window.addEventListener('resize', placeBand);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', placeBand);
  document.addEventListener('fullscreenchange', placeBand);

  // The game pauses by itself while the tab is hidden or the page has lost the focus, and goes
  // on at the next key once it is back.
  let held = 0;  // the reasons held, as bits
  function hold(reason, on) {
    held = on ? (held | reason) : (held & ~reason);
    if (running && Module.calledRun) Module._vurek_hold(reason, on ? 1 : 0);
  }
  document.addEventListener('visibilitychange', () => {
    hold(1, document.hidden);
    if (document.hidden) leave(false);
  });
  window.addEventListener('blur', () => hold(2, true));
  window.addEventListener('focus', () => hold(2, false));

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  const fullScreenButton = document.getElementById('fullscreen');
  fullScreenButton.addEventListener('click', () => { toggleFullScreen(); fullScreenButton.blur(); });

  // --- The speaker -------------------------------------------------------------------------

  // The AudioContext is made at once: where the browser allows sound without a gesture it
  // runs from the start; else the first key, tap or click resumes it. A tone due while sound is
  // not allowed yet is dropped, not played late. While no tone is due the context is suspended
  // (a running one keeps the browser's audio service busy) and resumed for the next tone.
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;
  try {
    audio = AudioContextClass ? new AudioContextClass() : null;
  } catch (error) {
    console.warn('vurek: no sound:', error);
  }
  let soundAllowed = false;  // the context has run once: it may be resumed without a gesture
  let resuming = null;       // the resume under way
  let soundUntil = 0;        // performance.now() when the last tone scheduled has ended
  let idleTimer = null;
  const kIdleMillis = 600;   // silence after which the context is suspended

  if (audio) {
    audio.addEventListener('statechange', () => {
      if (audio.state !== 'running') return;
      soundAllowed = true;
      suspendWhenIdle();
    });
  }

  function resumeAudio() {
    if (!resuming) {
      resuming = audio.resume().then(() => {
        resuming = null;
        soundAllowed = true;
      }, () => { resuming = null; });
    }
    return resuming;
  }

  function suspendWhenIdle() {
    if (idleTimer !== null) clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      idleTimer = null;
      const left = soundUntil - performance.now();
      if (left > 0) return suspendWhenIdle();
      if (audio.state === 'running' && !resuming) audio.suspend();
    }, Math.max(kIdleMillis, soundUntil - performance.now() + kIdleMillis));
  }

  // The first key, tap or click lets the sound start (the events the browser counts as one).
  function onGesture() {
    if (!audio || soundAllowed || audio.state === 'running') return;
    audio.resume().catch(() => {});
  }
  for (const type of ['keydown', 'pointerdown', 'pointerup', 'touchend', 'click']) {
    window.addEventListener(type, onGesture, true);
  }

  // A square wave from `startMillis` (performance.now's clock) for `seconds`.
  const sounding = new Set();  // the tones handed over that have not ended
  let toneGeneration = 0;      // moves on when the tones are cut: those still on the way go
  function scheduleTone(startMillis, seconds, hertz) {
    const late = (performance.now() - startMillis) / 1000;
    if (late > seconds) return;  // its time is over
    const oscillator = audio.createOscillator();
    sounding.add(oscillator);
    oscillator.onended = () => sounding.delete(oscillator);
    // A tone whose time has passed (the game fell a little behind) starts now, whole.
    const at = audio.currentTime + Math.max(0, -late);
    oscillator.type = 'square';
    oscillator.frequency.value = hertz;
    const gain = audio.createGain();
    gain.gain.value = 0.15;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(at);
    oscillator.stop(at + seconds);
    soundUntil = Math.max(soundUntil, performance.now() + (at - audio.currentTime + seconds) * 1000);
    suspendWhenIdle();
  }

  function tone(startMillis, seconds, hertz) {
    if (!audio || !soundAllowed || !settings.sound) return;  // not allowed yet, or off: dropped
    if (audio.state === 'running' && !resuming) {
      scheduleTone(startMillis, seconds, hertz);
    } else {
      const generation = toneGeneration;
      resumeAudio().then(() => {
        if (generation === toneGeneration) scheduleTone(startMillis, seconds, hertz);
      });
    }
  }

  // The game paused: the tones handed over stop (it hands again those not yet started).
  function cutTones() {
    toneGeneration += 1;
    for (const oscillator of sounding) oscillator.stop();
    sounding.clear();
  }

  // --- The keyboard ------------------------------------------------------------------------

  let codeBuffer = 0;
  function onKeyDown(event) {
    if (capturing) return captureKey(event);
    if (!settingsPanel.hidden && !event.altKey) {
      // The panel has the keyboard: Esc closes it, Tab and Enter work its buttons.
      if (event.code === 'Escape') closeSettings();
      return;
    }
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (offering && !event.ctrlKey) {
      // Д and Н (y and n) as the layout types them, Enter yes, Esc no; nothing else.
      const k = event.key;
      const yes = /^[дy]$/i.test(k) || k === 'Enter' ? 1 : /^[нn]$/i.test(k) || k === 'Escape' ? 0 : -1;
      event.preventDefault();
      if (yes >= 0 && !event.repeat) answer(yes);
      return;
    }
    if (event.target === nameInput) return nameInputKey(event);
    if (!running) {
      if (status !== null && !event.repeat) {
        event.preventDefault();
        play('');
      }
      return;
    }
    if (event.metaKey) return;
    // A page that gets keys is seen and has the focus, whatever it last heard (a page thawed
    // after a freeze may still say it is hidden): the key then ends the pause.
    if (held) {
      hold(1, false);
      hold(2, false);
    }
    if (!codeBuffer) codeBuffer = Module._malloc(64);
    Module.stringToUTF8(event.code, codeBuffer, 64);
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
        (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    // A key whose character on the player's layout is a Latin letter types that letter.
    const letter = /^[A-Za-z]$/.test(event.key) ? event.key.charCodeAt(0) : 0;
    const taken = Module._vurek_key(codeBuffer, modifiers, event.repeat ? 1 : 0, letter);
    // The browser keeps its Ctrl shortcuts (the game knows Ctrl only for Ctrl+Break).
    const breaking = event.code === 'Pause' || event.code === 'ScrollLock';
    if (taken && (!event.ctrlKey || breaking)) event.preventDefault();
  }
  window.addEventListener('keydown', onKeyDown);

  // A key press for the game as if a key of the keyboard with this KeyboardEvent.code went
  // down, without shift keys.
  function pressKey(code) {
    if (!running) return false;
    if (!codeBuffer) codeBuffer = Module._malloc(64);
    Module.stringToUTF8(code, codeBuffer, 64);
    return Module._vurek_key(codeBuffer, 0, 0) !== 0;
  }

  // --- The on-screen controls ------------------------------------------------------------

  // The game says what it waits for (vurek_waiting); the controls give only keys that the
  // waiting screen takes as the player means them:
  // - any key (the title, the results, and the ended line): a tap on the picture gives Space;
  // - a class (the briefing): the buttons 0 to 9 (a tap on the picture gives nothing there:
  //   a key that is no digit would choose class 0);
  // - play: a swipe on the picture or the cross gives the cursor keys;
  // - the name entry: a button opens the device's keyboard on a text input beside the picture,
  //   whose typing becomes the keys that type it (Backspace and Enter included).
  const kWaitingAnyKey = 1;
  const kWaitingClass = 2;
  const kWaitingPlay = 3;
  const kWaitingName = 4;
  const groups = {
    [kWaitingAnyKey]: document.getElementById('next'),
    [kWaitingClass]: document.getElementById('classes'),
    [kWaitingPlay]: document.getElementById('cross'),
    [kWaitingName]: document.getElementById('name'),
  };
  const nameInput = document.getElementById('name-input');
  const touchSwitch = document.getElementById('touch-switch');
  let shownGroup = 0;  // the group of controls shown: what the game last waited for

  function waiting() {
    return running && Module.calledRun ? Module._vurek_waiting() : 0;
  }

  function showGroup(kind) {
    if (kind === shownGroup) return;
    shownGroup = kind;
    for (const [key, group] of Object.entries(groups)) {
      group.hidden = !touchControls || Number(key) !== kind;
    }
    if (kind === kWaitingName) startNameInput();
  }
  // The game calls this when what it waits for changed; between two screens (0) the controls
  // of the last one stay, and give nothing.
  // A tap before the game's first key wait (the title's first pass) is kept for it.
  let waitSeen = false;    // a key wait came since the program started
  let tapKept = false;
  function waitingChanged(kind) {
    if (kind === 0) return;
    settleOffer();  // (none stands once the game waits)
    if (kind === kWaitingPlay) inGame = true;
    if (kind === kWaitingAnyKey && inGame) {
      keepNow();  // its results wait: the game is over
      inGame = false;
    }
    waitSeen = true;
    if (tapKept) {
      tapKept = false;
      // (Given once the game sleeps: this runs on its stack.)
      if (kind === kWaitingAnyKey) queueMicrotask(anyKey);
    }
    showGroup(kind);
  }

  function switchTouchControls(on) {
    touchControls = on;
    touchSwitch.setAttribute('aria-pressed', on ? 'true' : 'false');
    const kind = shownGroup;
    shownGroup = -1;
    showGroup(status !== null ? kWaitingAnyKey : kind);
    place();
    placeBand();
  }
  touchSwitch.addEventListener('click', () => { switchTouchControls(!touchControls); touchSwitch.blur(); });

  // The buttons with a key: each gives it when the game waits for what it is for.
  for (const [kind, group] of Object.entries(groups)) {
    for (const button of group.querySelectorAll('button[data-key]')) {
      button.addEventListener('click', () => {
        if (Number(kind) === kWaitingAnyKey) return anyKey();
        if (waiting() === Number(kind)) pressKey(button.dataset.key);
      });
    }
  }

  // Any key: the title, the results, or playing again once the program has ended.
  function anyKey() {
    if (paused()) {
      pressKey('Space');
    } else if (!running) {
      if (status !== null) play('');
    } else if (waiting() === kWaitingAnyKey) {
      pressKey('Space');
    } else if (!waitSeen) {
      tapKept = true;
    }
  }

  // A tap or a swipe on the picture (the pointer pressed and let go within a few pixels, or
  // moved further, mostly one way).
  const kSwipePixels = 24;
  let pointerFrom = null;
  canvas.addEventListener('pointerdown', (event) => {
    if (!touchControls && event.pointerType !== 'touch') return;
    pointerFrom = { x: event.clientX, y: event.clientY, id: event.pointerId };
  });
  canvas.addEventListener('pointercancel', () => { pointerFrom = null; });
  canvas.addEventListener('pointerup', (event) => {
    if (!pointerFrom || pointerFrom.id !== event.pointerId) return;
    const dx = event.clientX - pointerFrom.x;
    const dy = event.clientY - pointerFrom.y;
    pointerFrom = null;
    if (offering) {
      answer(1);
    } else if (Math.max(Math.abs(dx), Math.abs(dy)) < kSwipePixels || paused()) {
      anyKey();
    } else if (waiting() === kWaitingPlay) {
      pressKey(Math.abs(dx) > Math.abs(dy) ? (dx > 0 ? 'ArrowRight' : 'ArrowLeft')
                                           : (dy > 0 ? 'ArrowDown' : 'ArrowUp'));
    }
  });

  // The name input: what it holds is compared with what it held, and every character removed
  // or added becomes Backspace or the character's key. Characters the game does not take
  // (outside 20h to 7Eh) stay in the input and are not counted, so that removing them sends
  // nothing.
  let nameShown = '';      // the input's value as last seen
  let nameTaken = [];      // for each character of it: whether the game took it
  let nameDone = true;     // Enter was sent: the entry is over
  const nameNote = document.getElementById('name-note');  // what the entry cannot take
  function startNameInput() {
    nameNote.hidden = true;
    nameInput.value = '';
    nameShown = '';
    nameTaken = [];
    nameDone = false;
  }
  function typeCharacter(code) {
    return Module._vurek_type(code) !== 0;
  }
  const kNameLimit = 255;  // the entry ignores the characters after these
  // While paused, a key in the input only ends the pause.
  function goOnIfPaused() {
    if (paused()) pressKey('Space');
  }
  nameInput.addEventListener('input', () => {
    if (nameDone || !running) return;
    if (paused()) {
      // The key that ends the pause does nothing else: what it typed goes again.
      pressKey('Space');
      nameInput.value = nameShown;
      return;
    }
    const now = nameInput.value;
    let same = 0;
    while (same < now.length && same < nameShown.length && now[same] === nameShown[same]) ++same;
    for (let i = nameShown.length - 1; i >= same; --i) {
      if (nameTaken[i]) typeCharacter(0x08);
    }
    nameTaken.length = same;
    let taken = nameTaken.filter(Boolean).length;
    for (let i = same; i < now.length; ++i) {  // (UTF-16 units: no surrogate is taken)
      const code = now.charCodeAt(i);
      const typable = code >= 0x20 && code <= 0x7e;
      if (!typable) nameNote.hidden = false;  // a Cyrillic letter, say
      const typed = typable && taken < kNameLimit && typeCharacter(code);
      nameTaken.push(typed);
      if (typed) taken += 1;
    }
    nameShown = now;
  });
  function nameInputKey(event) {
    if (event.code === 'Pause' && !event.ctrlKey) {  // pauses here as anywhere
      event.preventDefault();
      if (!event.repeat && !paused()) pressKey('Pause');
      return;
    }
    if ((event.key === 'Enter' || event.key === 'Escape') && !event.isComposing && paused()) {
      event.preventDefault();
      goOnIfPaused();  // and nothing else
      return;
    }
    if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      if (!nameDone && running) {
        nameDone = true;
        typeCharacter(0x0d);
      }
      nameInput.blur();
    } else if (event.key === 'Escape' && !nameDone) {
      event.preventDefault();
      nameInput.value = '';
      nameInput.dispatchEvent(new Event('input'));
    }
  }
  document.getElementById('type-name').addEventListener('click', () => nameInput.focus());

  // Pause: the game's own Pause key; while paused, a key that only ends the pause.
  function paused() {
    return running && Module.calledRun && Module._vurek_paused() !== 0;
  }
  const pauseButton = document.getElementById('pause-button');
  pauseButton.addEventListener('click', () => {
    pressKey(paused() ? 'Space' : 'Pause');
    pauseButton.blur();
  });

  // --- The gamepad -------------------------------------------------------------------------

  // Pads are read only while one is connected: from its gamepadconnected on, about 60 times a
  // second, until none is left. A press of a button (standard mapping) and the left stick go to
  // the game, which makes of them the keys the screen waiting can use.
  let padTimer = null;
  let padCount = 0;
  const padButtonsHeld = new Map();  // pad index -> the buttons held at the last look
  function connectedPads() {
    const pads = navigator.getGamepads ? Array.from(navigator.getGamepads()) : [];
    return pads.filter((pad) => pad && pad.connected !== false);
  }
  function readPads() {
    padTimer = null;
    const pads = connectedPads();
    if (Module.calledRun && pads.length !== padCount) {
      Module._vurek_pads(pads.length);
      padCount = pads.length;
    }
    const live = running && Module.calledRun;
    for (const pad of pads) {
      const held = pad.buttons.map((button) => button.pressed || button.value > 0.5);
      const was = padButtonsHeld.get(pad.index) || [];
      padButtonsHeld.set(pad.index, held);
      // Select (Back) opens the panel «Настройки»; in it the pad moves between its buttons.
      const kSelect = 8;
      if (!settingsPanel.hidden) {
        held.forEach((down, button) => { if (down && !was[button]) padInSettings(button); });
        continue;
      }
      if (held[kSelect] && !was[kSelect]) {
        openSettings();
        continue;
      }
      if (!live) continue;
      held.forEach((down, button) => { if (down && !was[button]) Module._vurek_pad(button); });
      if (pad.axes.length >= 2) {
        Module._vurek_stick(Math.round(pad.axes[0] * 1000), Math.round(pad.axes[1] * 1000));
      }
    }
    if (pads.length > 0) {
      padTimer = setTimeout(readPads, 16);
    } else {
      padButtonsHeld.clear();
    }
  }
  // The browser polls its pads from the first gamepadconnected listener (or getGamepads call)
  // on, until the page is hidden. While no pad has been connected since the page loaded, the
  // listener is let go whenever the game sleeps until a key (paused, and on the briefing's,
  // the results' and the name entry's key waits) and taken again when it runs on its clock
  // (the title, play): a player who has not used a pad goes on with a key or a tap there, and
  // one who pressed the pad on the title keeps it from then on. The offer of a game cut short,
  // which comes before the title, keeps listening: a pad answers it.
  let padSeen = false;
  let padsListened = false;
  function padConnected() {
    padSeen = true;
    if (padTimer === null) readPads();
  }
  function listenForPads(listen) {
    if (listen === padsListened || (!listen && padSeen)) return;
    padsListened = listen;
    if (listen) window.addEventListener('gamepadconnected', padConnected);
    else window.removeEventListener('gamepadconnected', padConnected);
  }
  listenForPads(true);

  // --- The settings ------------------------------------------------------------------------

  // The panel «Настройки»: every choice takes effect at once and is kept for the next visit;
  // «Сбросить» brings the defaults back. The steering keys go to the game's core, which turns
  // them into the cursor keys in play only (the game, and a recording, see cursor keys).
  const settingsPanel = document.getElementById('settings');
  const settingsButton = document.getElementById('settings-button');
  const steerNote = document.getElementById('steer-note');
  const kSlots = ['up', 'down', 'left', 'right'];
  let capturing = null;  // the direction whose key the next key press chooses

  function saveSettings() {
    try {
      localStorage.setItem(kSettingsKey, JSON.stringify(settings));
    } catch (e) {
      // No storage: the settings last for this visit.
    }
  }

  // Hands the steering keys to the game; '' when it took them, else why not (in its words).
  function applySteering() {
    if (!Module.calledRun) return '';
    const texts = [settings.steer, settings.up, settings.down, settings.left, settings.right]
        .map((text) => {
          const size = Module.lengthBytesUTF8(text) + 1;
          const at = Module._malloc(size);
          Module.stringToUTF8(text, at, size);
          return at;
        });
    const why = Module.UTF8ToString(Module._vurek_steer(...texts));
    texts.forEach((at) => Module._free(at));
    return why;
  }

  // The key names of the game's scripts for KeyboardEvent.code, where there is one.
  function keyName(code) {
    let m;
    if ((m = /^Key([A-Z])$/.exec(code))) return m[1].toLowerCase();
    if ((m = /^Digit([0-9])$/.exec(code))) return m[1];
    if ((m = /^F([1-9])$/.exec(code))) return code;
    if ((m = /^Numpad([2468])$/.exec(code))) return 'KP' + m[1];
    const named = { Space: 'Space', Tab: 'Tab', ArrowUp: 'Up', ArrowDown: 'Down',
                    ArrowLeft: 'Left', ArrowRight: 'Right', Home: 'Home', End: 'End',
                    PageUp: 'PgUp', PageDown: 'PgDn', Insert: 'Ins', Delete: 'Del',
                    Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']',
                    Semicolon: ';', Quote: "'", Backquote: '`', Backslash: '\\', Comma: ',',
                    Period: '.', Slash: '/', F10: 'F10', Enter: 'Enter', Escape: 'Esc',
                    Backspace: 'Backspace' };
    return named[code] || null;
  }
  const kShownKey = { Space: 'пробел', Up: '↑', Down: '↓', Left: '←', Right: '→' };

  function showSettings() {
    for (const button of settingsPanel.querySelectorAll('[data-steer]')) {
      button.setAttribute('aria-pressed', String(button.dataset.steer === settings.steer));
    }
    for (const button of settingsPanel.querySelectorAll('[data-slot]')) {
      const key = settings[button.dataset.slot];
      button.querySelector('span').textContent =
          capturing === button.dataset.slot ? 'нажми клавишу…' : (kShownKey[key] || key || '—');
    }
    document.getElementById('sound-setting').setAttribute('aria-pressed', String(settings.sound));
    document.getElementById('square-setting')
        .setAttribute('aria-pressed', String(settings.squarePixels));
    document.getElementById('side-setting').textContent =
        settings.side === 'left' ? 'Кнопки: слева' : 'Кнопки: справа';
  }

  function applySettings() {
    const why = applySteering();
    saveSettings();
    showSettings();
    place();
    placeBand();
    return why;
  }

  // Changes the settings as `change` does, unless the game refuses the steering keys then.
  function changeSettings(change) {
    const before = Object.assign({}, settings);
    change(settings);
    const why = applySteering();
    if (why) {
      settings = before;
      applySteering();
      steerNote.textContent = why.includes('already') ? 'Эта клавиша уже занята.'
          : why.includes('needs it') ? 'Эта клавиша нужна игре (F10, Enter, Esc, Backspace).'
          : 'Эту клавишу назначить нельзя.';
    } else {
      steerNote.textContent = '';
    }
    applySettings();
  }

  function captureKey(event) {
    event.preventDefault();
    if (event.repeat || ['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) return;
    const slot = capturing;
    capturing = null;
    if (event.code === 'Escape') return showSettings();  // kept as it was
    const name = event.code === 'Delete' ? '' : keyName(event.code);
    if (name === null) {
      steerNote.textContent = 'Эту клавишу назначить нельзя.';
      return showSettings();
    }
    changeSettings((s) => { s[slot] = name; });
  }

  // The game waits while the panel is open, as it does while the page has no focus, and goes
  // on when it closes unless it was paused before.
  const kHeldBySettings = 4;
  let pausedBeforeSettings = false;
  function openSettings() {
    settingsPanel.hidden = false;
    steerNote.textContent = '';
    showSettings();
    settingsPanel.querySelector('button').focus();
    if (running && Module.calledRun) {
      pausedBeforeSettings = paused();
      Module._vurek_hold(kHeldBySettings, 1);
    }
  }
  function closeSettings() {
    capturing = null;
    settingsPanel.hidden = true;
    if (running && Module.calledRun) {
      Module._vurek_hold(kHeldBySettings, 0);
      if (!pausedBeforeSettings) Module._vurek_resume();
    }
    settingsButton.focus();
  }
  settingsButton.addEventListener('click', () => {
    if (settingsPanel.hidden) openSettings(); else closeSettings();
  });
  document.getElementById('settings-close').addEventListener('click', closeSettings);
  for (const button of settingsPanel.querySelectorAll('[data-steer]')) {
    button.addEventListener('click', () => changeSettings((s) => { s.steer = button.dataset.steer; }));
  }
  for (const button of settingsPanel.querySelectorAll('[data-slot]')) {
    button.addEventListener('click', () => {
      capturing = button.dataset.slot;
      steerNote.textContent = 'Нажми клавишу (Delete — убрать, Esc — оставить как было).';
      showSettings();
    });
  }
  document.getElementById('sound-setting').addEventListener('click', () => {
    settings.sound = !settings.sound;
    if (!settings.sound) cutTones();
    applySettings();
  });
  document.getElementById('square-setting').addEventListener('click', () => {
    settings.squarePixels = !settings.squarePixels;
    applySettings();
  });
  document.getElementById('side-setting').addEventListener('click', () => {
    settings.side = settings.side === 'left' ? 'right' : 'left';
    applySettings();
  });
  document.getElementById('settings-reset').addEventListener('click', () => {
    capturing = null;
    steerNote.textContent = '';
    settings = Object.assign({}, kDefaultSettings);
    applySettings();
  });

  // A gamepad in the panel: the D-pad moves from button to button, south presses the one that
  // has the focus, east, Select and Start close the panel.
  function padInSettings(button) {
    const buttons = [...settingsPanel.querySelectorAll('button')];
    const at = buttons.indexOf(document.activeElement);
    if (button === 12 || button === 14) {
      buttons[at <= 0 ? buttons.length - 1 : at - 1].focus();
    } else if (button === 13 || button === 15) {
      buttons[(at + 1) % buttons.length].focus();
    } else if (button === 0 && at >= 0) {
      buttons[at].click();
    } else if (button === 1 || button === 8 || button === 9) {
      closeSettings();
    }
  }

  // --- The game's sleep --------------------------------------------------------------------

  // The game sleeps until `millis` have passed (negative: no time limit) or it is woken (a key
  // press for it came in): one timer for each sleep, however long.
  // With `withFrame`, a sleep that would end shortly before the next frame ends with it.
  let endSleep = null;
  function sleep(millis, withFrame) {
    const untilFrame = frameAsGameSleeps(millis, withFrame);
    // (The pads, while no pad has been seen: see listenForPads. The offer takes a pad's answer.)
    listenForPads(millis >= 0 || offering);
    keepSoon();
    return new Promise((resolve) => {
      let timer = null;
      endSleep = (onTime) => {
        endSleep = null;
        if (timer !== null) clearTimeout(timer);
        if (untilFrame !== null) frameAfterSleep(onTime === true);
        resolve();
      };
      // (A timer takes at most 2^31 - 1 ms; the game sleeps again for the rest.)
      const wait = untilFrame !== null ? untilFrame : millis;
      if (wait >= 0) timer = setTimeout(() => endSleep(true), Math.min(Math.ceil(wait), 0x7fffffff));
    });
  }
  function wake() {
    if (endSleep) endSleep();
  }

  // --- The record file ---------------------------------------------------------------------

  // vurek.ini is kept in the browser's storage (IndexedDB), which the page's other tabs share,
  // and the game finds it in its current folder, /save. Before the game reads it, and before it
  // replaces it, /save is brought up to date from the storage; a replacement holds the lock
  // kRecordLock from that refresh until the new file has reached the storage, so that no other
  // tab reads or writes in between. A page that replays a script from its address, and a
  // browser without storage (or whose storage cannot be opened), play on a record file in
  // memory, filled from the starting record, for this page only; a line beside the picture
  // says so.
  const kRecordLock = 'vurek-record-file';
  const kOpenTimeoutMillis = 5000;  // a storage that never answers counts as none
  const kLockWaitMillis = 10000;    // a tab that holds the lock longer is taken to be stuck
  let storage = null;  // 'kept', 'copy' (a script in the address) or 'session' (no storage)
  let releaseRecordLock = null;  // while a replacement holds the lock
  let saving = false;            // from a replacement's refresh until the store has the file
  let reloadWanted = false;      // a link came meanwhile: the page loads again after the save

  // The lock over the storage; resolves to the function that releases it. A lock that another
  // tab holds for longer than kLockWaitMillis is gone without, rather than waited for for ever.
  // Where the browser has no navigator.locks (a plain http:// site other than this computer)
  // the page takes a lease of its own instead.
  function takeRecordLock() {
    if (!navigator.locks) return takeRecordLease();
    const options = window.AbortSignal && AbortSignal.timeout
      ? { signal: AbortSignal.timeout(kLockWaitMillis) } : {};
    return new Promise((granted) => {
      navigator.locks.request(kRecordLock, options, () => new Promise((release) => granted(release)))
          .catch((error) => {
            console.warn('vurek: going on without the lock over the record file:', error);
            granted(() => {});
          });
    });
  }

  // The lease: one entry in a small IndexedDB database of its own, naming the tab that holds it
  // and until when. A tab takes it in one read-write transaction, which IndexedDB runs alone
  // among the site's tabs, when no tab holds it or the holder's time is over; the holder
  // renews it while it holds it, so a lease that a closed tab left ends kLeaseMillis later.
  // (The save itself cannot be one transaction: the game compares across its checkpoints,
  // where the page sleeps, and the storage's syncfs runs transactions of its own.)
  const kLeaseDatabase = 'vurek-lease';
  const kLeaseStore = 'lease';
  const kLeaseKey = 'record-file';
  const kLeaseMillis = 3000;
  const kLeaseRenewMillis = 1000;
  const kLeaseRetryMillis = 40;
  const leaseOwner = Math.random().toString(36).slice(2) + '-' + Date.now().toString(36);
  let leaseDatabase = null;  // the promise of the open database

  function openLeaseDatabase() {
    if (!leaseDatabase) {
      leaseDatabase = new Promise((resolve, reject) => {
        const open = indexedDB.open(kLeaseDatabase, 1);
        open.onupgradeneeded = () => open.result.createObjectStore(kLeaseStore);
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
        open.onblocked = () => reject(new Error('the lease\'s database is blocked'));
      });
      leaseDatabase.catch(() => { leaseDatabase = null; });
    }
    return leaseDatabase;
  }

  // One read-write transaction over the lease: `change(lease, now)` gives the entry to store
  // (undefined: leave it, null: remove it); resolves to what it gave once that is committed.
  async function changeLease(change) {
    const database = await openLeaseDatabase();
    return new Promise((resolve, reject) => {
      const transaction = database.transaction(kLeaseStore, 'readwrite');
      const store = transaction.objectStore(kLeaseStore);
      let result;
      const read = store.get(kLeaseKey);
      read.onsuccess = () => {
        result = change(read.result, Date.now());
        if (result === null) store.delete(kLeaseKey);
        else if (result !== undefined) store.put(result, kLeaseKey);
      };
      transaction.oncomplete = () => resolve(result);
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error || new Error('aborted'));
    });
  }

  async function takeRecordLease() {
    const mine = (lease) => lease && lease.owner === leaseOwner;
    const take = (lease, now) => (!lease || lease.until <= now || mine(lease)
      ? { owner: leaseOwner, until: now + kLeaseMillis } : undefined);
    const giveUpAt = Date.now() + kLockWaitMillis;
    try {
      while (!(await changeLease(take))) {
        if (Date.now() > giveUpAt) {
          console.warn('vurek: going on without the lease over the record file: another tab holds it');
          return () => {};
        }
        await new Promise((resolve) => setTimeout(resolve, kLeaseRetryMillis));
      }
    } catch (error) {
      console.warn('vurek: going on without the lease over the record file:', error);
      return () => {};
    }
    const renew = setInterval(() => {
      changeLease((lease, now) => (mine(lease) ? { owner: leaseOwner, until: now + kLeaseMillis }
                                                : undefined)).catch(() => {});
    }, kLeaseRenewMillis);
    return () => {
      clearInterval(renew);
      changeLease((lease) => (mine(lease) ? null : undefined)).catch((error) => {
        console.warn('vurek: cannot give the lease over the record file back:', error);
      });
    };
  }

  // The starting record in the storage where it has no record file (a first visit, or the
  // site's data cleared meanwhile); resolves to the error, or null.
  async function fillIfMissing() {
    const FS = Module.FS;
    if (FS.analyzePath('/save/vurek.ini').exists) return null;
    FS.writeFile('/save/vurek.ini', FS.readFile('/start/vurek.ini'));
    return syncStore(false);
  }

  // Module.FS.syncfs as a promise: from the storage (`fromStore`) or to it. Resolves to the
  // error, or null.
  function syncStore(fromStore) {
    return new Promise((resolve) => Module.FS.syncfs(fromStore, (error) => resolve(error || null)));
  }

  async function refreshFiles(replacing) {
    // (A replacement under way holds the lock and brought the files up to date already.)
    if (storage !== 'kept' || releaseRecordLock) return;
    if (replacing) saving = true;
    const release = await takeRecordLock();
    const error = await syncStore(true) || await fillIfMissing();
    if (error) console.warn('vurek: cannot read the stored record file, going on with this page\'s:', error);
    if (replacing) releaseRecordLock = release; else release();
  }

  async function replacementOver() {
    if (!releaseRecordLock) return;
    const release = releaseRecordLock;
    releaseRecordLock = null;
    const error = await syncStore(false);
    release();
    saving = false;
    if (error) {
      console.error('vurek: cannot store the record file:', error);
      showStorageLine('Рекорд не удалось сохранить в хранилище браузера');
    }
    if (reloadWanted) window.location.reload();
  }

  // A link (#script=, #game=) opened in a tab that shows the page already changes only the
  // address's hash: the page loads itself again, once a save under way has ended, so that a
  // link always takes the way of a load. (The same link again changes nothing: no event comes.)
  window.addEventListener('hashchange', () => {
    if (!/^#(script|game)=/.test(window.location.hash)) return;
    if (saving) reloadWanted = true; else window.location.reload();
  });

  function showStorageLine(text) {
    const line = document.getElementById('storage');
    const span = document.createElement('span');
    span.textContent = text;
    line.replaceChildren(span);
    line.style.display = 'block';
  }

  // A folder in memory holding the starting record, for this page only.
  function recordInMemory(why) {
    const FS = Module.FS;
    FS.mkdir('/session');
    FS.writeFile('/session/vurek.ini', FS.readFile('/start/vurek.ini'));
    FS.chdir('/session');
    storage = why;
    showStorageLine(why === 'copy'
      ? 'Игра из адреса: рекорды на этой странице не сохраняются. ' +
        'Чтобы их сохранять, откройте страницу без #script='
      : 'Хранилище браузера недоступно: рекорд хранится, только пока открыта эта страница');
  }

  // Mounts the storage and fills it with the starting record the first time; resolves to
  // whether it can be used.
  async function openStore() {
    if (typeof indexedDB === 'undefined' || !indexedDB) return false;
    const FS = Module.FS;
    try {
      FS.mkdir('/save');
      FS.mount(FS.filesystems.IDBFS, {}, '/save');
    } catch (error) {
      console.warn('vurek: no storage for the record file:', error);
      return false;
    }
    const opened = (async () => {
      const release = await takeRecordLock();
      try {
        const error = await syncStore(true) || await fillIfMissing();
        if (error) throw error;
        return true;
      } finally {
        release();
      }
    })();
    const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), kOpenTimeoutMillis));
    try {
      const result = await Promise.race([opened, timeout]);
      if (result === 'timeout') throw new Error('the storage did not answer');
      return true;
    } catch (error) {
      console.warn('vurek: cannot open the storage for the record file:', error);
      return false;
    }
  }

  async function openStorage(script) {
    if (script) return recordInMemory('copy');
    if (!(await openStore())) return recordInMemory('session');
    storage = 'kept';
    Module.FS.chdir('/save');
  }

  // --- Playing offline ---------------------------------------------------------------------

  // Once the first picture is up, the service worker (sw.js) is registered: it keeps the site's
  // files for the next visits, with or without the network.
  // Browsers keep the service worker, the installing and navigator.locks to secure sites: on a
  // plain http:// site other than this computer a quiet line says what the page cannot do there.
  if (window.location.protocol === 'http:' && !window.isSecureContext) {
    document.getElementById('insecure').hidden = false;
  }
  function afterFirstFrame() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch((error) => {
      console.warn('vurek: the page will not play offline:', error);
    });
  }

  // --- A game cut short --------------------------------------------------------------------

  // The run being played (the file vurek_recording names) is kept in localStorage as it grows:
  // at most kKeepMillis after it changed, and at once when the tab is hidden or left (closed,
  // reloaded). localStorage is the page's one storage that writes at once: what a tab's last
  // event writes there stays, where an IndexedDB transaction begun then may never be committed.
  // A run is kept under kCutKey + its id ({ when, blocks, beat, left }) and its bytes, one
  // character each, in blocks of kBlockChars (kCutKey + id + '/' + n): a change rewrites the
  // last block only; the program's version is in its first line. The tab that plays a run
  // holds the lock kCutKey + id (navigator.locks) while it plays it; without locks it notes
  // the time (`beat`) every kBeatMillis and `left` when it is left. At the next load (not at a
  // #game= or #script= link) the runs of the last 7 days that no tab plays go to /cut with
  // their times, where the game offers the newest that was cut in a game (vurek_run); the
  // answer goes back to the storage. One answered yes goes on growing under its id, one
  // answered no goes to the kept games (share.js); a run that ends is no longer kept here.
  const kCutKey = 'vurek-cut:';
  const kBlockChars = 16384;
  const kKeepMillis = 250;
  const kWeekMillis = 7 * 864e5;
  const kBeatMillis = 5000;
  const kCutsLeft = 8;  // runs left in the storage at the most, the newest
  const kStaleMillis = 90000;  // a beat this old: the tab is gone (or frozen for as long)
  const kRunPath = '/run.rec';
  const keepsRuns = !/^#(game|script)=/.test(window.location.hash);
  const kept = new Map();   // path -> the run kept from that file: { id, length, blocks, tail }
  const runLocks = new Map();  // id -> the release of its lock
  let keepTimer = null;
  let offering = false;     // the offer stands
  let settled = true;       // the runs put in /cut are settled after the offer
  const offerBox = document.getElementById('offer');

  function metaOf(id) {
    try {
      return JSON.parse(localStorage.getItem(kCutKey + id));
    } catch (error) {
      return null;
    }
  }
  function dropRun(id) {
    const meta = metaOf(id);
    try {
      for (let n = 0; meta && n < meta.blocks; ++n) localStorage.removeItem(kCutKey + id + '/' + n);
      localStorage.removeItem(kCutKey + id);
    } catch (error) { /* no storage */ }
  }
  function letGo(path) {
    const run = kept.get(path);
    kept.delete(path);
    if (run && runLocks.has(run.id)) runLocks.get(run.id)();
    if (run) runLocks.delete(run.id);
  }

  // The bytes as text, one character each.
  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return text;
  }

  // Stores what the file `path` holds beyond what `run` kept of it (all of it, `anew`).
  function keepRun(path, run, left = false, anew = false) {
    const FS = Module.FS;
    let size;
    try {
      size = FS.stat(path).size;
    } catch (error) {
      return;
    }
    if (!size || (size === run.length && !left)) return;
    try {
      const blocks = run.blocks;
      if (anew || size < run.length) Object.assign(run, { length: 0, blocks: 1, tail: '' });
      const bytes = new Uint8Array(size - run.length);
      const stream = FS.open(path, 'r');
      FS.read(stream, bytes, 0, bytes.length, run.length);
      FS.close(stream);
      let text = run.tail + latin1(bytes);
      const put = (n, block) => localStorage.setItem(kCutKey + run.id + '/' + n, block);
      for (; text.length > kBlockChars; run.blocks += 1, text = text.slice(kBlockChars)) {
        put(run.blocks - 1, text.slice(0, kBlockChars));
      }
      put(run.blocks - 1, text);
      for (let n = run.blocks; n < blocks; ++n) localStorage.removeItem(kCutKey + run.id + '/' + n);
      run.tail = text;
      run.length = size;
      localStorage.setItem(kCutKey + run.id, JSON.stringify(
          { when: Date.now(), blocks: run.blocks, beat: Date.now(), left }));
    } catch (error) {
      console.warn('vurek: the game being played is no longer kept:', error);
      kept.delete(path);
    }
  }
  function keepNow(left) {
    if (keepTimer !== null) clearTimeout(keepTimer);
    keepTimer = null;
    if (!Module.calledRun) return;
    const path = Module.UTF8ToString(Module._vurek_recording());
    const run = kept.get(path);
    if (run && (inGame || run.length)) keepRun(path, run, left);
  }
  // (Only in a game: a run left elsewhere is not offered, and what it did before is kept with
  // the game's first keeping.)
  let inGame = false;
  function keepSoon() {
    if (keepTimer === null && kept.size && inGame) keepTimer = setTimeout(keepNow, kKeepMillis);
  }
  function leave(left) {
    if (running && Module.calledRun) Module._vurek_leaving();
    keepNow(left);
  }
  window.addEventListener('pagehide', () => leave(true));
  if (!navigator.locks) {
    setInterval(() => {
      for (const run of kept.values()) {
        const meta = metaOf(run.id);
        if (meta) localStorage.setItem(kCutKey + run.id, JSON.stringify(
            Object.assign(meta, { beat: Date.now(), left: false })));
      }
    }, kBeatMillis);
  }

  // Takes the run's lock; resolves to whether this tab holds it now (no other tab plays it).
  function lockRun(id, meta) {
    if (!navigator.locks) return Promise.resolve(!meta || meta.left || Date.now() - meta.beat > kStaleMillis);
    return new Promise((got) => {
      navigator.locks.request(kCutKey + id, { ifAvailable: !!meta }, (lock) => {
        got(Boolean(lock));
        return lock && new Promise((release) => runLocks.set(id, release));
      }).catch(() => got(false));
    });
  }
  // A new run is kept from the file the game records it into.
  function keepNewRun() {
    if (!keepsRuns) return;
    const id = new Date().toISOString() + '-' + Math.random().toString(36).slice(2, 8);
    kept.set(kRunPath, { id, length: 0, blocks: 1, tail: '' });
    lockRun(id, null);
  }
  // The run has ended: it is kept here no longer.
  function endKeeping() {
    keepNow();
    for (const [path, run] of kept) {
      dropRun(run.id);
      letGo(path);
    }
  }

  // Puts the runs no tab plays into /cut; resolves to whether there is any.
  async function putCutRuns() {
    if (!keepsRuns) return false;
    const FS = Module.FS;
    let ids = [];
    try {
      ids = Object.keys(localStorage).filter((key) => key.startsWith(kCutKey) && !key.includes('/'))
          .map((key) => key.slice(kCutKey.length));
    } catch (error) {
      return false;
    }
    // Newest first: beyond the newest kCutsLeft, a run left here goes to the kept games, so
    // that runs left by tabs closed outside a game never fill the storage.
    const runs = ids.map((id) => [id, metaOf(id)]).filter(([, meta]) => meta)
        .sort((a, b) => b[1].when - a[1].when);
    for (const [newer, [id, meta]] of runs.entries()) {
      if (!(await lockRun(id, meta))) continue;
      const release = () => {
        if (runLocks.has(id)) runLocks.get(id)();
        runLocks.delete(id);
      };
      if (Date.now() - meta.when > kWeekMillis) {
        console.warn('vurek: the game cut short on ' + new Date(meta.when).toLocaleString('ru-RU') +
                     ' is not offered: it is older than 7 days');
        dropRun(id);
        release();
        continue;
      }
      let text = '';
      for (let n = 0; n < meta.blocks; ++n) text += localStorage.getItem(kCutKey + id + '/' + n) || '';
      if (newer >= kCutsLeft) {
        vurekShare.keepRun(text, id)
            .catch((error) => console.warn('vurek: an old run is not kept:', error))
            .finally(() => { dropRun(id); release(); });
        continue;
      }
      if (!FS.analyzePath('/cut').exists) FS.mkdir('/cut');
      const path = '/cut/' + id;
      FS.writeFile(path, Uint8Array.from(text, (c) => c.charCodeAt(0)));
      FS.utime(path, meta.when, meta.when);
      kept.set(path, { id, length: text.length, blocks: meta.blocks,
                       tail: text.slice((meta.blocks - 1) * kBlockChars), put: text });
      settled = false;
    }
    return !settled;
  }

  // The offer was answered (the answer is in its run, before anything is replayed), or none was
  // made: a run answered yes is the one played now, the others are let go (one answered no to
  // the kept games).
  function settleOffer() {
    if (settled) return;
    settled = true;
    for (const [path, run] of [...kept]) {
      if (!run.put) continue;
      // The game wrote into the run it asked about: the answer (and a half line dropped).
      const text = latin1(Module.FS.readFile(path));
      const asked = text !== run.put;
      run.put = null;
      if (asked && text.startsWith('yes', text.lastIndexOf('#| asked ') + 9)) {
        keepRun(path, run, false, true);
        inGame = true;
        dropRun(kept.get(kRunPath).id);
        letGo(kRunPath);
        continue;
      }
      if (asked) {
        vurekShare.keepRun(text, run.id)
            .then(() => dropRun(run.id), (error) => console.warn('vurek: the game is not kept:', error));
      }
      letGo(path);
    }
  }

  // The offer's controls: «Да» and «Нет» under the band; a tap on the picture is yes too.
  function showOffer(on) {
    if (on) {
      offering = true;
      loadingLine.style.display = 'none';
      offerBox.hidden = false;
      placeOffer();
    } else if (offering) {
      offering = false;
      offerBox.hidden = true;
    }
  }
  function placeOffer() {
    const r = band.getBoundingClientRect();
    offerBox.style.left = r.left + 'px';
    offerBox.style.width = r.width + 'px';
    offerBox.style.top = (r.bottom + 12) + 'px';
  }
  function answer(yes) {
    if (offering) Module._vurek_answer(yes);
  }
  document.getElementById('offer-yes').addEventListener('click', () => answer(1));
  document.getElementById('offer-no').addEventListener('click', () => answer(0));
  window.addEventListener('resize', () => { if (offering) placeOffer(); });

  // --- The game ----------------------------------------------------------------------------

  function scriptInAddress() {
    const match = /^#script=(.*)$/s.exec(window.location.hash);
    if (!match) return '';
    try {
      return decodeURIComponent(match[1]);
    } catch (error) {
      console.error('vurek: the script in the address is not URL-encoded:', error);
      return '';
    }
  }

  function play(script, offer = false) {
    running = true;
    keepNewRun();
    waitSeen = false;
    tapKept = false;
    status = null;
    endedLine.style.display = 'none';
    explanation = '';
    const size = Module.lengthBytesUTF8(script) + 1;
    const text = Module._malloc(size);
    Module.stringToUTF8(script, text, size);
    const run = Module.ccall('vurek_run', 'number', ['number', 'number'], [text, offer ? 1 : 0],
                             { async: true });
    if (document.hidden) hold(1, true);
    Promise.resolve(run)
        .then(async (result) => {
          await replacementOver();  // a replacement that the end cut short lets the others go on
          Module._free(text);
          running = false;
          settleOffer();
          endKeeping();
          showPause(false);
          draw(true);
          status = result;
          document.getElementById('why').textContent = explanation;
          endedLine.style.display = 'block';
          showGroup(kWaitingAnyKey);
        });
  }

  window.vurekPage = { tone, cutTones, showPause, wantFrame, sleep, wake, refreshFiles,
                       replacementOver, offerAnswered: settleOffer,
                       waitingChanged: (kind) => { waitingChanged(kind); vurekShare.waitingChanged(); },
                       replayEnded: () => vurekShare.replayEnded() };
  // The picture shown, as RGBA bytes of 640 x 350 pixels; null until there is one.
  window.vurekPicture = function () {
    if (!havePicture) return null;
    const { values } = draw(true);
    const picture = new Uint8ClampedArray(kWidth * kHeight * 4);
    const colours = new Uint32Array(picture.buffer);
    values.forEach((value, at) => { colours[at] = coloursTaken[value & 15]; });
    return picture;
  };
  // The 25 rows of text on the screen, one line each; null until there is a picture.
  window.vurekText = function () {
    return havePicture ? Module.UTF8ToString(Module._vurek_text()) : null;
  };
  // Whether the game is paused.
  window.vurekPaused = function () { return Boolean(paused()); };
  // The exit status once the program has ended, else null.
  window.vurekEnded = function () { return status; };
  // When the first picture was drawn (performance.now), or null.
  window.vurekFirstFrameAt = function () { return firstFrameAt; };

  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => {
      if (text.startsWith('vurek: ')) explanation = text.slice(7);
      vurekShare.consoleLine(text);
      console.error(text);
    },
    onRuntimeInitialized: () => {
      applySteering();
      // A run's link (#game=, share.js) plays on a copy of the files, as a script does; one that
      // does not decode, too, with no replay.
      vurekShare.recordingInAddress().then((linked) => {
        const script = linked === '' ? scriptInAddress() : linked || '';
        openStorage(linked !== '' || script)
            .then(async () => play(script, !script && await putCutRuns()));
      });
    },
  };
})();
