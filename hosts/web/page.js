// The page around the game: the canvas, the keyboard, the speaker and the record file's storage.
// The game itself (vurek.js, vurek.wasm) runs on this thread and sleeps in short slices, during
// which everything here runs.
'use strict';

(function () {
  const kWidth = 640;
  const kHeight = 350;
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const picture = document.createElement('canvas');  // the picture at its own size
  picture.width = kWidth;
  picture.height = kHeight;
  const pictureContext = picture.getContext('2d', { alpha: false });
  const endedLine = document.getElementById('ended');
  let image = null;     // ImageData over the game's picture buffer
  let times = [1, 1];   // the whole-number enlargement of the canvas
  let border = -1;
  let status = null;    // the exit status once the program has ended
  let running = false;
  let audio = null;
  let firstFrameAt = null;

  // --- The picture -------------------------------------------------------------------------

  // The largest 4:3 rectangle in the page; the canvas holds the picture enlarged by whole
  // numbers, without smoothing, and the browser scales that once, smoothly, into the rectangle.
  function place() {
    const width = window.innerWidth;
    const height = window.innerHeight;
    let w = width;
    let h = height;
    if (width > height * 4 / 3) w = Math.round(height * 4 / 3); else h = Math.round(width * 3 / 4);
    canvas.style.left = Math.floor((width - w) / 2) + 'px';
    canvas.style.top = Math.floor((height - h) / 2) + 'px';
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    const scale = window.devicePixelRatio || 1;
    times = [Math.max(1, Math.ceil(w * scale / kWidth)), Math.max(1, Math.ceil(h * scale / kHeight))];
    if (canvas.width !== kWidth * times[0] || canvas.height !== kHeight * times[1]) {
      canvas.width = kWidth * times[0];
      canvas.height = kHeight * times[1];
    }
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
  }

  function imageOver(pointer) {
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, kWidth * kHeight * 4);
    if (!image || image.data.buffer !== Module.HEAPU8.buffer || image.data.byteOffset !== pointer) {
      image = new ImageData(bytes, kWidth, kHeight);
    }
    return image;
  }

  // Takes the game's picture when it changed (or always, with `everything`) and shows it.
  function draw(everything) {
    if (!Module.calledRun) return false;
    const pointer = Module._vurek_picture(everything ? 1 : 0);
    const colour = Module._vurek_border();
    if (colour !== border) {
      border = colour;
      document.body.style.background = '#' + colour.toString(16).padStart(6, '0');
    }
    if (!pointer) return false;
    const r = new Int32Array(Module.HEAPU8.buffer, Module._vurek_changed(), 4);
    const [x, y, w, h] = [r[0], r[1], r[2], r[3]];
    if (w > 0 && h > 0) {
      pictureContext.putImageData(imageOver(pointer), 0, 0, x, y, w, h);
      context.imageSmoothingEnabled = false;
      context.drawImage(picture, x, y, w, h, x * times[0], y * times[1], w * times[0], h * times[1]);
      if (firstFrameAt === null && border !== 0) firstFrameAt = performance.now();
    }
    return true;
  }

  function frame() {
    draw(false);
    requestAnimationFrame(frame);
  }

  window.addEventListener('resize', place);
  document.addEventListener('fullscreenchange', place);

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

  // A square wave from `startMillis` (performance.now's clock) for `seconds`. Browsers let
  // sound start only after the player has pressed a key, so tones before that are silent.
  function tone(startMillis, seconds, hertz) {
    if (!audio) return;
    const at = audio.currentTime + Math.max(0, (startMillis - performance.now()) / 1000);
    const oscillator = audio.createOscillator();
    oscillator.type = 'square';
    oscillator.frequency.value = hertz;
    const gain = audio.createGain();
    gain.gain.value = 0.15;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(at);
    oscillator.stop(at + seconds);
  }

  function startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!audio && Context) audio = new Context();
    if (audio && audio.state === 'suspended') audio.resume();
  }

  // --- The keyboard ------------------------------------------------------------------------

  let codeBuffer = 0;
  function onKeyDown(event) {
    startAudio();
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (!running) {
      if (status !== null && !event.repeat) {
        event.preventDefault();
        play('');
      }
      return;
    }
    if (event.metaKey) return;
    if (!codeBuffer) codeBuffer = Module._malloc(64);
    Module.stringToUTF8(event.code, codeBuffer, 64);
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
        (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    if (Module._vurek_key(codeBuffer, modifiers, event.repeat ? 1 : 0)) event.preventDefault();
  }
  window.addEventListener('keydown', onKeyDown);

  // --- The record file ---------------------------------------------------------------------

  // vurek.ini lives in /save, kept in IndexedDB; written back whenever a file was written.
  let syncing = false;
  let syncAgain = false;
  function syncSoon() {
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    Module.FS.syncfs(false, (error) => {
      syncing = false;
      if (error) console.error('vurek: cannot store the record file:', error);
      if (syncAgain) {
        syncAgain = false;
        syncSoon();
      }
    });
  }

  function openStorage(done) {
    const FS = Module.FS;
    FS.mkdir('/save');
    FS.mount(FS.filesystems.IDBFS, {}, '/save');
    FS.syncfs(true, (error) => {
      if (error) console.error('vurek: cannot read the stored record file:', error);
      if (!FS.analyzePath('/save/vurek.ini').exists) {
        FS.writeFile('/save/vurek.ini', FS.readFile('/start/vurek.ini'));
        syncSoon();
      }
      FS.chdir('/save');
      const close = FS.close;
      FS.close = function (stream) {
        const written = (stream.flags & 3) !== 0;  // opened for writing
        close.apply(this, arguments);
        if (written) syncSoon();
      };
      const rename = FS.rename;
      FS.rename = function () {
        rename.apply(this, arguments);
        syncSoon();
      };
      done();
    });
  }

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

  function play(script) {
    running = true;
    status = null;
    endedLine.style.display = 'none';
    const size = Module.lengthBytesUTF8(script) + 1;
    const text = Module._malloc(size);
    Module.stringToUTF8(script, text, size);
    Promise.resolve(Module.ccall('vurek_run', 'number', ['number'], [text], { async: true }))
        .then((result) => {
          Module._free(text);
          running = false;
          draw(true);
          status = result;
          endedLine.style.display = 'block';
        });
  }

  window.vurekPage = { tone };
  // The picture shown, as RGBA bytes of 640 x 350 pixels.
  window.vurekPicture = function () {
    draw(true);
    return new Uint8ClampedArray(pictureContext.getImageData(0, 0, kWidth, kHeight).data);
  };
  // The exit status once the program has ended, else null.
  window.vurekEnded = function () { return status; };
  // When the first picture was drawn (performance.now), or null.
  window.vurekFirstFrameAt = function () { return firstFrameAt; };

  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onRuntimeInitialized: () => {
      place();
      openStorage(() => {
        requestAnimationFrame(frame);
        play(scriptInAddress());
      });
    },
  };
})();
