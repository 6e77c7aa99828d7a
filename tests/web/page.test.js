// The page in a real headless Chromium, served by a local static server: the title, the
// briefing, play, steering, the tone, the ending and the name entry (the record file's storage
// is storage.test.js's); on emulated phones the picture's fit, taps, class buttons, swipes and
// the name input; and sound in a browser that allows it only after a gesture.
// Usage: node page.test.js SITE_FOLDER   (VUREK_CHROMIUM names the browser; puppeteer-core must
// be on NODE_PATH)
'use strict';
const assert = require('assert');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('./serve.js');

const site = path.resolve(process.argv[2] || '.');
const chromium = process.env.VUREK_CHROMIUM || '/usr/lib/chromium/chromium';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The colour of the picture's pixel (x, y) as '#rrggbb'.
function colourAt(picture, x, y) {
  const at = (y * 640 + x) * 4;
  return '#' + [0, 1, 2].map((i) => picture[at + i].toString(16).padStart(2, '0')).join('');
}
// How many pixels of the rows from y0 to y1 (exclusive) have this colour.
function countColour(picture, colour, y0, y1, x0 = 0, x1 = 640) {
  let count = 0;
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) if (colourAt(picture, x, y) === colour) ++count;
  }
  return count;
}

async function picture(page) {
  return Uint8Array.from(await page.evaluate(() => Array.from(window.vurekPicture())));
}
async function text(page) {
  return page.evaluate(() => window.vurekText());
}
async function waitForText(page, wanted, timeout = 15000) {
  await page.waitForFunction((w) => window.vurekText && (window.vurekText() || '').includes(w),
                             { timeout, polling: 50 }, wanted);
}

// Play has begun: the play area is green.
async function waitForPlay(page) {
  await page.waitForFunction(() => {
    const p = window.vurekPicture();
    return p && p[(100 * 640 + 320) * 4 + 1] === 0xaa && p[(100 * 640 + 320) * 4] === 0;
  }, { timeout: 10000, polling: 50 });
}
// From the title, class 9 chosen on the briefing, until play has begun.
async function toClass9Play(page) {
  await page.keyboard.press('Space');
  await page.keyboard.press('Digit9');
  await waitForPlay(page);
}
// The snake, which starts along row 10 going right, has been steered into the rows below.
async function waitForSnakeBelowRow10(page) {
  await page.waitForFunction(() => {
    const p = window.vurekPicture();
    for (let y = 140; y < 196; ++y) {
      for (let x = 0; x < 640; ++x) if (p[(y * 640 + x) * 4 + 2] === 0xaa && p[(y * 640 + x) * 4 + 1] === 0) return true;
    }
    return false;
  }, { timeout: 10000, polling: 100 });
}

// The colour the browser shows at a point of the page (from a screenshot).
async function shownColour(page, x, y) {
  const shot = await page.screenshot({ encoding: 'base64' });
  return page.evaluate(async (png, px, py) => {
    const blob = await (await fetch('data:image/png;base64,' + png)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const d = context.getImageData(px, py, 1, 1).data;
    return '#' + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, '0')).join('');
  }, shot, x, y);
}

const tests = [];
// A test runs in a browser that allows sound from the start, or with `gesture` in one that
// allows it only after a key, tap or click, as browsers do for a new site (this Chromium's
// policy "user-gesture-required" leaves an AudioContext free to run: the one that holds it
// back is "document-user-activation-required").
// (VUREK_TEST_FILTER, when set, runs only the tests whose name contains it.)
function test(name, body, { gesture = false } = {}) {
  if (!name.includes(process.env.VUREK_TEST_FILTER || '')) return;
  tests.push({ name, body, gesture });
}

// Where the picture and the page's controls are, and what the browser shows.
async function geometry(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const view = window.visualViewport;
    const buttons = [...document.querySelectorAll('#panel button, #panel input')]
        .filter((element) => element.getClientRects().length > 0)
        .map((element) => ({ label: element.getAttribute('aria-label') || element.textContent,
                             ...box(element) }));
    return {
      canvas: box(document.getElementById('screen')),
      view: { left: view.offsetLeft, top: view.offsetTop, right: view.offsetLeft + view.width,
              bottom: view.offsetTop + view.height },
      layoutWidth: document.documentElement.scrollWidth,
      innerWidth: window.innerWidth,
      buttons,
    };
  });
}
// The whole picture is inside the visible viewport, 4:3, and no control covers it.
async function assertFits(page, what) {
  const g = await geometry(page);
  const { canvas, view } = g;
  const where = `${what}: ${JSON.stringify(g)}`;
  assert.ok(canvas.left >= view.left - 0.5 && canvas.top >= view.top - 0.5 &&
            canvas.right <= view.right + 0.5 && canvas.bottom <= view.bottom + 0.5,
            'the picture is inside the visible viewport; ' + where);
  const width = canvas.right - canvas.left;
  const height = canvas.bottom - canvas.top;
  assert.ok(Math.abs(width * 3 - height * 4) <= 4 && width >= 100, 'a 4:3 picture; ' + where);
  assert.ok(g.layoutWidth <= g.innerWidth, 'the page is no wider than the viewport; ' + where);
  assert.ok(g.buttons.length >= 3, 'the tool buttons are shown; ' + where);
  for (const b of g.buttons) {
    const overlaps = b.left < canvas.right - 0.5 && b.right > canvas.left + 0.5 &&
                     b.top < canvas.bottom - 0.5 && b.bottom > canvas.top + 0.5;
    assert.ok(!overlaps, `"${b.label}" is off the picture; ` + where);
    assert.ok(b.left >= view.left - 0.5 && b.right <= view.right + 0.5 &&
              b.top >= view.top - 0.5 && b.bottom <= view.bottom + 0.5,
              `"${b.label}" is inside the visible viewport; ` + where);
  }
}
async function tapOn(page, selector) {
  await page.waitForSelector(selector, { visible: true, timeout: 10000 });
  await page.tap(selector);
}
// Every AudioContext the page makes, with the states it went through, and every tone started.
function watchSound() {
  window.contexts = [];
  window.tones = [];
  const Original = window.AudioContext;
  window.AudioContext = class extends Original {
    constructor(...args) {
      super(...args);
      const states = [this.state];
      window.contexts.push({ context: this, states });
      this.addEventListener('statechange', () => states.push(this.state));
    }
  };
  const create = Original.prototype.createOscillator;
  Original.prototype.createOscillator = function () {
    const oscillator = create.call(this);
    const context = this;
    const start = oscillator.start;
    const stop = oscillator.stop;
    const tone = {};
    oscillator.start = function (when) {
      tone.now = context.currentTime;
      tone.state = context.state;
      tone.states = window.contexts.find((c) => c.context === context).states.slice();
      tone.type = oscillator.type;
      tone.hertz = oscillator.frequency.value;
      tone.start = when;
      return start.apply(this, arguments);
    };
    oscillator.stop = function (when) {
      tone.stop = when;
      window.tones.push(tone);
      return stop.apply(this, arguments);
    };
    return oscillator;
  };
}
const audioState = (page) => page.evaluate(() => window.contexts.map((c) => c.context.state).join());

async function tapPicture(page) {
  const { canvas } = await geometry(page);
  await page.touchscreen.tap((canvas.left + canvas.right) / 2, (canvas.top + canvas.bottom) / 2);
}

test('the title on light blue-grey, Space to the briefing, 5 to play, a cursor key steers, F10 ends',
     async (page, url) => {
  await page.goto(url);
  await page.waitForFunction(() => window.vurekFirstFrameAt && window.vurekFirstFrameAt() !== null,
                             { timeout: 10000 });
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  let shown = await picture(page);
  assert.strictEqual(colourAt(shown, 0, 0), '#aaaaff');
  assert.strictEqual(colourAt(shown, 639, 349), '#aaaaff');
  // The canvas itself shows it, and the page around it is in the border colour.
  assert.strictEqual(await shownColour(page, 400, 20), '#aaaaff');
  assert.strictEqual(await shownColour(page, 400, 598), '#aaaaff');

  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  assert.ok(!(await text(page)).includes('НАЖМИ ЛЮБУЮ КЛАВИШУ'));

  await page.keyboard.press('Digit5');
  await waitForPlay(page);
  shown = await picture(page);
  assert.strictEqual(colourAt(shown, 320, 100), '#00aa00', 'the play area is green');
  // The walls: rows 1 and 22, columns 1, 2, 79 and 80, drawn in red.
  assert.ok(countColour(shown, '#aa0000', 0, 14) > 640 * 14 / 4, 'the top wall is red');
  assert.ok(countColour(shown, '#aa0000', 21 * 14, 22 * 14) > 640 * 14 / 4, 'the bottom wall is red');
  assert.ok(countColour(shown, '#aa0000', 14, 21 * 14, 0, 16) > 16 * 20 * 14 / 4, 'the left wall');
  assert.ok(countColour(shown, '#aa0000', 14, 21 * 14, 624, 640) > 16 * 20 * 14 / 4, 'the right wall');

  // The snake runs right along row 10; Down turns it into the rows below.
  const below = (p) => countColour(p, '#0000aa', 10 * 14, 14 * 14);  // rows 11 to 14
  assert.strictEqual(below(shown), 0, 'nothing drawn below row 10 yet');
  await page.keyboard.press('ArrowDown');
  await waitForSnakeBelowRow10(page);

  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), null);
  await page.keyboard.press('F10');
  await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 10000 });
  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), 0);
  const line = await page.evaluate(() => {
    const element = document.getElementById('ended');
    return getComputedStyle(element).display !== 'none' ? element.textContent.trim() : '';
  });
  assert.strictEqual(line, 'Игра окончена — нажми клавишу или коснись картинки, чтобы сыграть снова');
  // The last picture stays under the line; a key plays again from the title.
  shown = await picture(page);
  assert.strictEqual(colourAt(shown, 320, 100), '#00aa00');
  await page.keyboard.press('Space');
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), null);
});

// The frames the page posts to its drawing worker (the rectangles of each) and the timers it
// sets, counted from the start.
function countFramesAndTimers() {
  window.timersSet = 0;
  window.framesPosted = [];
  const setTimer = window.setTimeout;
  window.setTimeout = function (...args) {
    window.timersSet += 1;
    return setTimer.apply(this, args);
  };
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message && message.values) window.framesPosted.push(Array.from(message.rectangles));
    return post.call(this, message, ...rest);
  };
}

test('the title: at most 25 frames a second, the game woken with them (one timer a frame), ' +
     'each frame only the rows that changed; the canvas shows the picture', async (page, url) => {
  await page.evaluateOnNewDocument(countFramesAndTimers);
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await sleep(1000);  // past the title's first pass, which draws the credits once
  const counts = () => page.evaluate(() => [window.timersSet, window.framesPosted.length]);
  const [timers0, frames0] = await counts();
  await sleep(2000);
  const [timers1, frames1] = await counts();
  const frames = frames1 - frames0;
  const timers = timers1 - timers0;
  assert.ok(frames >= 25 && frames <= 52, `${frames} frames in 2 s`);
  assert.ok(timers <= frames * 1.25 + 2, `${timers} timers for ${frames} frames`);
  // The banner changes colour (rows 6 to 9) and the prompt blinks (row 17): nothing between
  // them is posted again.
  const posted = await page.evaluate((from) => window.framesPosted.slice(from), frames0);
  for (const rectangles of posted) {
    for (let i = 0; i < rectangles.length; i += 4) {
      const [x, y, width, height] = rectangles.slice(i, i + 4);
      const [top, bottom] = [y / 14 + 1, (y + height) / 14];
      assert.ok((top >= 6 && bottom <= 9) || (top === 17 && bottom === 17),
                `rows ${top} to ${bottom} posted (x ${x}, width ${width})`);
    }
  }
  await assertTitleShown(page);
});

// Paused on the title, the canvas shows what the picture holds: the inside of the banner's
// blocks and the ground beside them.
async function assertTitleShown(page) {
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display !== 'none',
                             { timeout: 5000, polling: 50 });
  await sleep(200);
  const shown = await picture(page);
  const { canvas } = await geometry(page);
  const onPage = (x, y) => [Math.round(canvas.left + (x + 0.5) * (canvas.right - canvas.left) / 640),
                            Math.round(canvas.top + (y + 0.5) * (canvas.bottom - canvas.top) / 350)];
  // Row 6, columns 25 to 28 are blocks (column 25 of rows 6 to 9 too); column 30 of row 8 and
  // row 22 are ground.
  for (const [x, y] of [[208, 77], [196, 105], [236, 105], [400, 300]]) {
    assert.strictEqual(await shownColour(page, ...onPage(x, y)), colourAt(shown, x, y),
                       `the colour shown at (${x}, ${y})`);
  }
  assert.notStrictEqual(colourAt(shown, 208, 77), colourAt(shown, 236, 105), 'a block and the ground');
}

test('a browser that cannot hand the canvas to a worker: the page draws the title itself',
     async (page, url) => {
  await page.evaluateOnNewDocument(() => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; });
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.strictEqual(await page.evaluate(() => 'transferControlToOffscreen' in HTMLCanvasElement.prototype), false);
  await sleep(1000);
  await assertTitleShown(page);
});

test('the picture keeps 4:3 in the page, Alt+Enter is full screen, Ctrl+Pause and Ctrl+Scroll Lock break',
     async (page, url) => {
  const box = () => page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  });
  for (const breakKey of ['Pause', 'ScrollLock']) {
    await page.setViewport({ width: 1000, height: 600 });
    await page.goto(url + '?' + breakKey);
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
    assert.deepStrictEqual(await box(), [100, 0, 800, 600]);
    // Letterboxed in the border colour.
    assert.strictEqual(await shownColour(page, 50, 300), '#aaaaff');
    await page.setViewport({ width: 640, height: 700 });
    await sleep(100);
    assert.deepStrictEqual(await box(), [0, 110, 640, 480]);

    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter');
    await page.keyboard.up('AltLeft');
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
    // Still the title (its credit line: the prompt blinks, and may be off just now).
    assert.ok((await text(page)).includes('Игра про вурека и кроликов'), 'Alt+Enter is not the game\'s key');
    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter');
    await page.keyboard.up('AltLeft');
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });

    await page.keyboard.down('ControlLeft');
    await page.keyboard.press(breakKey);
    await page.keyboard.up('ControlLeft');
    await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 10000 });
    assert.strictEqual(await page.evaluate(() => window.vurekEnded()), 0);
  }
});

// Starts class 5 play and waits for the green play area.
async function startPlay(page, url) {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await page.keyboard.press('Digit5');
  await waitForPlay(page);
}
// The pause's band over the canvas: whether it shows, and the colours of its pixels.
async function band(page) {
  return page.evaluate(() => {
    const element = document.getElementById('pause');
    if (!element || getComputedStyle(element).display === 'none') return null;
    const d = element.getContext('2d').getImageData(0, 0, element.width, element.height).data;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 4) {
      colours.add('#' + [d[i], d[i + 1], d[i + 2]].map((v) => v.toString(16).padStart(2, '0')).join(''));
    }
    const r = element.getBoundingClientRect();
    return { colours: [...colours].sort(), box: [r.left, r.top, r.width, r.height] };
  });
}
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

test('Pause and a page brought to the front pause play, with the band over the canvas; a key goes on',
     async (page, url) => {
  await startPlay(page, url);
  const bringOtherToFront = async () => {
    const other = await page.browserContext().newPage();
    await other.goto('about:blank');
    await other.bringToFront();
    return async () => { await page.bringToFront(); await other.close(); };
  };
  for (const how of ['Pause', 'another page']) {
    let back = null;
    if (how === 'Pause') {
      await page.keyboard.press('Pause');
    } else {
      back = await bringOtherToFront();
    }
    await page.waitForFunction(() => {
      const e = document.getElementById('pause');
      return e && getComputedStyle(e).display !== 'none';
    }, { timeout: 5000, polling: 50 });
    const shown = await band(page);
    assert.deepStrictEqual(shown.colours, ['#aa0000', '#ffff55'], how);
    // Over the canvas's 13th row of 25.
    const canvasBox = await page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    });
    assert.strictEqual(shown.box[0], canvasBox[0]);
    assert.ok(Math.abs(shown.box[1] - (canvasBox[1] + canvasBox[3] * 12 / 25)) < 1, how);
    // The game stands; its picture and text have no band in them.
    const before = await picture(page);
    await sleep(1500);
    assert.ok(same(before, await picture(page)), `${how}: the picture changed while paused`);
    assert.ok(!(await text(page)).includes('ПАУЗА'), how);
    if (back) {
      await back();
      await sleep(300);
      assert.ok(same(before, await picture(page)), `${how}: going on before a key`);
    }
    await page.keyboard.press('Space');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display === 'none',
                               { timeout: 5000, polling: 50 });
    await page.waitForFunction((was) => {
      const p = window.vurekPicture();
      for (let i = 0; i < p.length; i += 4) if (p[i + 2] !== was[i / 4]) return true;
      return false;
    }, { timeout: 5000, polling: 50 }, Array.from(before.filter((v, i) => i % 4 === 2)));
  }
  await page.keyboard.press('F10');
  await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 10000 });
});

test('a rabbit eaten sounds a square wave of 799.7 Hz for 0.247 s, started at its time, after ' +
     'the sound was suspended while nothing sounded', async (page, url) => {
  await page.evaluateOnNewDocument(watchSound);
  // The head, sent down from (10, 40), eats the rabbit on (15, 40) in step 25.
  const script = 'ticks 1000\nkey a\nidle\nkey 5\nsteps 21\nkey Down\nsteps 6\n';
  await page.goto(url + '#script=' + encodeURIComponent(script));
  await page.waitForFunction(() => window.tones.length > 0, { timeout: 20000, polling: 50 });
  const [tone] = await page.evaluate(() => window.tones);
  assert.strictEqual(tone.type, 'square');
  assert.ok(Math.abs(tone.hertz - 1193182 / 1492) < 0.01, `pitch ${tone.hertz}`);
  assert.ok(Math.abs(tone.stop - tone.start - 144 * 2048 / 1193182) < 1e-6,
            `length ${tone.stop - tone.start}`);
  // Scheduled at its start time: not before the moment it was asked for, nor much after.
  // (The audio clock moves on in steps of its own, even within one task.)
  assert.ok(tone.start >= tone.now - 0.02 && tone.start - tone.now < 0.1, JSON.stringify(tone));
  assert.ok((await text(page)).includes('O'), 'the head on the rabbit\'s cell');
  // Running from the start, suspended while the title and play were silent, resumed for it.
  // (The state's change event may come after the tone was started.)
  const states = [...tone.states, tone.state].filter((state, i, all) => state !== all[i - 1]);
  assert.deepStrictEqual(states.slice(-3), ['running', 'suspended', 'running'], JSON.stringify(tone));
});

test('the name is typed on the page\'s keyboard, Shift and all', async (page, url) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС');
  await page.keyboard.press('Digit0');  // no pause: the snake is in the wall at once
  await waitForText(page, 'Ваше имя:?');
  await page.keyboard.down('ShiftLeft');
  await page.keyboard.press('KeyW');
  await page.keyboard.up('ShiftLeft');
  await page.keyboard.type('eb-1');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Digit2');
  await page.keyboard.press('Enter');
  await waitForText(page, 'кроликов,Web-2');
});

// A gamepad (navigator.getGamepads overridden, its gamepadconnected a plain Event): east (Esc)
// ends the title; on the briefing the band shows the class, east and the D-pad do nothing, the
// shoulders step the class and south takes it; in play the D-pad steers, Start pauses and south
// goes on. Unplugged, it is no longer read.
test('a gamepad ends the title, picks the class in its band, steers and pauses', async (page, url) => {
  await page.evaluateOnNewDocument(() => {
    const pad = { index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
                  buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.testPad = { pad, plugged: false, reads: 0 };
    navigator.getGamepads = () => {
      window.testPad.reads += 1;
      return window.testPad.plugged ? [pad] : [null];
    };
  });
  // A press of a button: held for a few of the page's looks, then let go.
  const button = async (index) => {
    await page.evaluate((i) => { window.testPad.pad.buttons[i] = { pressed: true, value: 1 }; }, index);
    await sleep(120);
    await page.evaluate((i) => { window.testPad.pad.buttons[i] = { pressed: false, value: 0 }; }, index);
    await sleep(120);
  };
  const bandShown = () => page.evaluate(() => getComputedStyle(document.getElementById('pause')).display !== 'none');
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // Not read before one is connected.
  await sleep(300);
  assert.strictEqual(await page.evaluate(() => window.testPad.reads), 0);
  await page.evaluate(() => {
    window.testPad.plugged = true;
    window.dispatchEvent(new Event('gamepadconnected'));
  });
  await button(1);  // east is Esc: it ends the title too
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display !== 'none',
                             { timeout: 5000, polling: 50 });
  const bandOf = () => page.evaluate(() => {
    const c = document.getElementById('pause');
    return Array.from(c.getContext('2d').getImageData(0, 0, 640, 14).data).join(',');
  });
  const nine = await bandOf();
  await button(1);  // Esc here would be class 0: it does nothing
  await button(12);  // nor does the D-pad
  assert.ok((await text(page)).includes('ВАШ КЛАСС (1-9)-->'), 'the briefing still waits');
  await button(5);  // round from 9 to 0
  assert.notStrictEqual(await bandOf(), nine, 'the band shows the class stepped to');
  await button(4);  // back to 9, the slowest: the snake stays far from the wall
  assert.strictEqual(await bandOf(), nine);
  await button(0);  // takes class 9
  await page.waitForFunction(() => {
    const p = window.vurekPicture();
    return p[(100 * 640 + 320) * 4 + 1] === 0xaa && p[(100 * 640 + 320) * 4] === 0;
  }, { timeout: 10000, polling: 50 });
  assert.ok(!(await bandShown()), 'no band in play');
  await button(13);  // D-pad down: the snake turns into the rows below
  await page.waitForFunction(() => {
    const p = window.vurekPicture();
    for (let y = 140; y < 196; ++y) {
      for (let x = 0; x < 640; ++x) if (p[(y * 640 + x) * 4 + 2] === 0xaa && p[(y * 640 + x) * 4 + 1] === 0) return true;
    }
    return false;
  }, { timeout: 10000, polling: 100 });
  await button(9);  // Start pauses
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display !== 'none',
                             { timeout: 5000, polling: 50 });
  const before = await picture(page);
  await sleep(600);
  assert.ok(same(before, await picture(page)), 'the game stands while paused');
  await button(0);  // any button goes on
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display === 'none',
                             { timeout: 5000, polling: 50 });
  // Unplugged: the page stops reading pads.
  await page.evaluate(() => { window.testPad.plugged = false; });
  await sleep(200);
  const reads = await page.evaluate(() => window.testPad.reads);
  await sleep(500);
  assert.strictEqual(await page.evaluate(() => window.testPad.reads), reads);
});

// A French (AZERTY) keyboard: the keys give the letters the layout puts on them; the digit
// row, whose own characters are no letters, keeps its digits.
// The page's timers and the gamepadconnected listeners it holds, counted from the start.
function countTimersAndPadListeners() {
  window.timersSet = 0;
  window.padListeners = 0;
  const setTimer = window.setTimeout;
  window.setTimeout = function (...args) {
    window.timersSet += 1;
    return setTimer.apply(this, args);
  };
  const add = window.addEventListener;
  const remove = window.removeEventListener;
  const held = new Set();
  window.addEventListener = function (type, listener, ...rest) {
    if (type === 'gamepadconnected' && !held.has(listener)) held.add(listener);
    window.padListeners = held.size;
    return add.call(this, type, listener, ...rest);
  };
  window.removeEventListener = function (type, listener, ...rest) {
    if (type === 'gamepadconnected') held.delete(listener);
    window.padListeners = held.size;
    return remove.call(this, type, listener, ...rest);
  };
}

test('asleep on the briefing and on the results: no timer and nothing drawn; with no pad ' +
     'connected yet, no gamepadconnected listener while the game waits for a key alone (the ' +
     'briefing, paused, the name entry, the results), one on the title and in play',
     async (page, url) => {
  await page.evaluateOnNewDocument(countTimersAndPadListeners);
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  const timersIn = async (millis) => {
    const before = await page.evaluate(() => window.timersSet);
    await sleep(millis);
    return (await page.evaluate(() => window.timersSet)) - before;
  };
  const listeners = () => page.evaluate(() => window.padListeners);
  const bandShown = (shown) => page.waitForFunction(
      (s) => (getComputedStyle(document.getElementById('pause')).display !== 'none') === s,
      { timeout: 5000, polling: 50 }, shown);
  assert.ok(await timersIn(1000) > 10, 'the title animates on timers');
  assert.strictEqual(await listeners(), 1, 'listening on the title');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await sleep(500);
  assert.strictEqual(await timersIn(2000), 0, 'timers on the briefing');
  assert.strictEqual(await listeners(), 0, 'listening on the briefing');
  // Paused there, and gone on: still not listening (the briefing waits for its key again).
  await page.keyboard.press('Pause');
  await bandShown(true);
  assert.strictEqual(await listeners(), 0, 'listening while paused');
  await page.keyboard.press('Space');
  await bandShown(false);
  await sleep(300);
  assert.strictEqual(await listeners(), 0, 'listening on the briefing after the pause');
  assert.ok((await text(page)).includes('ВАШ КЛАСС (1-9)-->'), 'the key that went on chose no class');
  // Play listens again (class 0: the snake is soon at the wall, and the name entry comes).
  await page.keyboard.press('Digit0');
  await page.waitForFunction(() => window.padListeners === 1 && window.vurekText().includes('▓'),
                             { timeout: 5000, polling: 20 });
  await waitForText(page, 'Ваше имя:?');
  await sleep(300);
  assert.strictEqual(await listeners(), 0, 'listening in the name entry');
  await page.keyboard.type('t');
  await page.keyboard.press('Enter');
  await waitForText(page, 'НАБРАЛ: ');
  await sleep(500);
  assert.strictEqual(await timersIn(2000), 0, 'timers on the results');
  assert.strictEqual(await listeners(), 0, 'listening on the results');
  // Back on the title: listening again.
  await page.keyboard.press('Space');
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await sleep(300);
  assert.strictEqual(await listeners(), 1, 'listening on the title again');
  // Once a pad was connected, the listener stays on the key waits and through a pause.
  await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await page.keyboard.press('Pause');
  await bandShown(true);
  await sleep(300);
  assert.strictEqual(await listeners(), 1, 'a pad player keeps the pad');
  await page.keyboard.press('Space');
  await bandShown(false);
});

test('the settings panel: WASD and a key captured for up, by the keyboard, survive a reload and ' +
     'steer; a key the game needs is refused; «Сбросить» brings the arrows back',
     async (page, url) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  const pressed = (selector) =>
    page.$eval(selector, (element) => element.getAttribute('aria-pressed'));
  const slotShown = (slot) =>
    page.$eval(`[data-slot="${slot}"] span`, (element) => element.textContent);
  await page.click('#settings-button');
  await page.waitForSelector('#settings', { visible: true });
  assert.strictEqual(await pressed('[data-steer="arrows"]'), 'true');
  // By the keyboard: Tab to WASD, Enter chooses it; the up button, then i, captures i.
  for (let i = 0; i < 8 && !(await page.evaluate(() =>
      document.activeElement.dataset.steer === 'wasd')); ++i) {
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press('Enter');
  assert.strictEqual(await pressed('[data-steer="wasd"]'), 'true');
  await page.focus('[data-slot="up"]');
  await page.keyboard.press('Enter');
  await page.keyboard.press('KeyI');
  assert.strictEqual(await slotShown('up'), 'i');
  await page.click('[data-slot="down"]');
  await page.keyboard.press('F10');
  assert.strictEqual(await slotShown('down'), '—');
  assert.ok((await page.$eval('#steer-note', (e) => e.textContent)).includes('нужна игре'));
  await page.click('[data-slot="left"]');
  await page.keyboard.press('KeyW');  // up's key in WASD
  assert.strictEqual(await slotShown('left'), '—');
  await page.click('#square-setting');
  const square = await geometry(page);
  const ratio = (g) => (g.canvas.right - g.canvas.left) / (g.canvas.bottom - g.canvas.top);
  assert.ok(Math.abs(ratio(square) - 640 / 350) < 0.02, 'square pixels: ' + ratio(square));
  await page.keyboard.press('Escape');
  await page.waitForSelector('#settings', { hidden: true });

  await page.reload();
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.ok(Math.abs(ratio(await geometry(page)) - 640 / 350) < 0.02, 'kept: square pixels');
  await page.click('#settings-button');
  assert.strictEqual(await pressed('[data-steer="wasd"]'), 'true');
  assert.strictEqual(await slotShown('up'), 'i');
  await page.click('#settings-close');
  assert.strictEqual(await page.evaluate(() => window.vurekPaused()), false, 'the game goes on');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await page.keyboard.press('Digit9');
  await waitForPlay(page);
  await page.keyboard.press('KeyS');  // down, in WASD
  await waitForSnakeBelowRow10(page);

  await page.click('#settings-button');
  await page.click('#settings-reset');
  assert.strictEqual(await pressed('[data-steer="arrows"]'), 'true');
  assert.strictEqual(await slotShown('up'), '—');
  assert.strictEqual(await page.evaluate(() => localStorage.getItem('vurek-settings')),
                     JSON.stringify({ steer: 'arrows', up: '', down: '', left: '', right: '',
                                      sound: true, squarePixels: false, side: 'right' }));
  await page.click('#settings-close');
  await page.keyboard.press('F10');
  await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 10000 });
});

test('the settings panel by a gamepad: Select opens it, the D-pad moves, south chooses, east ' +
     'closes and the game goes on', async (page, url) => {
  await page.evaluateOnNewDocument(() => {
    const pad = { index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
                  buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.testPad = { pad };
    navigator.getGamepads = () => [pad];
  });
  const button = async (index) => {
    await page.evaluate((i) => { window.testPad.pad.buttons[i] = { pressed: true, value: 1 }; }, index);
    await sleep(120);
    await page.evaluate((i) => { window.testPad.pad.buttons[i] = { pressed: false, value: 0 }; }, index);
    await sleep(120);
  };
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
  await button(8);  // Select
  await page.waitForSelector('#settings', { visible: true, timeout: 5000 });
  assert.strictEqual(await page.evaluate(() => window.vurekPaused()), true, 'the game waits');
  await button(13);  // down: W A S D
  await button(13);  // down: H J K L
  await button(0);   // south
  assert.strictEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vurek-settings')).steer),
                     'hjkl');
  await button(1);   // east
  await page.waitForSelector('#settings', { hidden: true, timeout: 5000 });
  assert.strictEqual(await page.evaluate(() => window.vurekPaused()), false, 'the game goes on');
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
});

test('the settings panel: the controls on the left hand\'s side put the picture right of them; ' +
     'sound off starts no tone', async (page, url) => {
  await page.evaluateOnNewDocument(watchSound);
  await page.setViewport({ width: 800, height: 500 });
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  const panelBox = () => page.evaluate(() => {
    const r = document.getElementById('panel').getBoundingClientRect();
    return { left: r.left, right: r.right };
  });
  let g = await geometry(page);
  let panel = await panelBox();
  assert.ok(g.canvas.right <= panel.left + 0.5,
            'the controls right of the picture at first: ' + JSON.stringify({ canvas: g.canvas, panel }));
  await page.click('#settings-button');
  await page.click('#side-setting');
  await page.click('#sound-setting');
  await page.click('#settings-close');
  g = await geometry(page);
  panel = await panelBox();
  assert.ok(panel.right > 40 && panel.right <= g.canvas.left + 0.5,
            'the picture right of the controls: ' + JSON.stringify({ canvas: g.canvas, panel }));
  await assertFits(page, 'left hand');
  // The game that eats the rabbit on (15, 40) in step 25 and sounds its beep (as the test of the
  // tone has it), played to the wall on a new visit: no tone starts.
  const script = 'ticks 1000\nkey a\nidle\nkey 5\nsteps 21\nkey Down\nsteps 6\n';
  await page.goto(url + '#script=' + encodeURIComponent(script));
  await waitForText(page, 'Ваше имя:?', 30000);
  assert.strictEqual(await page.evaluate(() => window.tones.length), 0);
  assert.ok((await geometry(page)).canvas.left > 40, 'still on the left hand\'s side');
});

test('AZERTY: a key types the letter of the layout, the digits stay where they are',
     async (page, url) => {
  const azerty = (code, key, shiftKey = false) => page.evaluate((c, k, s) => {
    window.dispatchEvent(new KeyboardEvent('keydown', { code: c, key: k, shiftKey: s }));
  }, code, key, shiftKey);
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await azerty('Space', ' ');
  await waitForText(page, 'ВАШ КЛАСС');
  await azerty('Digit0', '\u00e0');  // à: still class 0, into the wall at once
  await waitForText(page, 'Ваше имя:?');
  for (const [code, key, shift] of [['KeyQ', 'a'], ['KeyQ', 'A', true], ['KeyW', 'z'],
                                    ['Semicolon', 'm'], ['KeyM', ','], ['Digit1', '&']]) {
    await azerty(code, key, shift);
  }
  await azerty('Enter', 'Enter');
  await waitForText(page, 'кроликов,aAzmm1');
});

test('a damaged record file: the report on the console, the plain-words line under the picture',
     async (page, url, errors) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // (Stored, as the page refreshes the record file from the browser's storage before reading it.)
  await page.evaluate(() => new Promise((resolve) => {
    window.Module.FS.writeFile('/save/vurek.ini', '"ABC"');
    window.Module.FS.syncfs(false, resolve);
  }));
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС');
  await page.keyboard.press('Digit0');
  await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 10000 });
  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), 62);
  const why = await page.evaluate(() => {
    const element = document.getElementById('why');
    return getComputedStyle(element).display !== 'none' ? element.textContent : '';
  });
  assert.strictEqual(why, 'the record file /save/vurek.ini is damaged: its line 1 has a name ' +
                          'but no score (a record line reads "NAME",SCORE)');
  // The two lines of standard error, and only they, went to the console as errors.
  assert.deepStrictEqual(errors.splice(0), ['Error 62  at pgm-ctr: 2020 ', 'vurek: ' + why]);
});

test('the page links the glyph table\'s licence, served beside it', async (page, url) => {
  await page.goto(url);
  const licence = await page.evaluate(async () => {
    const response = await fetch(document.getElementById('licence').href);
    return response.ok ? response.text() : '';
  });
  assert.match(licence, /SIL OPEN FONT LICENSE Version 1\.1/);
});

// A page frozen by the browser (a tab in the background, a stopped process's equivalent) and
// made active again takes the next key at once, on the briefing and in play. Freezing takes the
// focus away, which pauses the game: back in front, one key ends that pause, and the next acts.
test('a page frozen and made active again goes on with the next key', async (page, url) => {
  const client = await page.createCDPSession();
  // A page is frozen hidden (blur, then hidden), which pauses the game: the next key ends the
  // pause, and only that. Made active again, the page still says it is hidden and hears of no
  // change after that, so a second freeze pauses nothing.
  const freezeAndThaw = async (resumingKey) => {
    await client.send('Page.setWebLifecycleState', { state: 'frozen' });
    await sleep(1000);
    await client.send('Page.setWebLifecycleState', { state: 'active' });
    if (!resumingKey) return;
    await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display !== 'none',
                               { timeout: 3000, polling: 50 });
    await page.keyboard.press(resumingKey);
    await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display === 'none',
                               { timeout: 3000, polling: 50 });
  };
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await freezeAndThaw('Digit5');
  await sleep(500);
  const briefing = await text(page);
  assert.ok(briefing.includes('ВАШ КЛАСС (1-9)-->') && !briefing.includes('▓▓'),
            'the key that ended the pause chose the class');
  await page.keyboard.press('Digit9');
  await page.waitForFunction(() => window.vurekText().split('\n')[9].includes('O'),
                             { timeout: 3000, polling: 50 });
  await freezeAndThaw(null);
  await page.keyboard.press('F10');
  await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 3000, polling: 50 });
  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), 0);
});


test('until the first picture: a loading line, and no picture or text yet', async (page, url) => {
  // The game's code is held back until the page has been looked at.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.setRequestInterception(true);
  page.on('request', async (request) => {
    if (request.url().endsWith('.wasm')) await held;
    request.continue();
  });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  const before = await page.evaluate(() => ({
    picture: window.vurekPicture(),
    text: window.vurekText(),
    loading: getComputedStyle(document.getElementById('loading')).display !== 'none' &&
             document.getElementById('loading').textContent.trim(),
  }));
  assert.deepStrictEqual(before, { picture: null, text: null, loading: 'Загрузка…' });
  release();
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.strictEqual(await page.evaluate(
      () => getComputedStyle(document.getElementById('loading')).display), 'none');
});

test('the picture and the controls fit every shape: phones upright and on their side, a 4:3 ' +
     'window, a phone with its keyboard open', async (page, url) => {
  const shapes = [
    { device: 'iPhone 13' }, { device: 'iPhone 13 landscape' },
    { device: 'Pixel 5' }, { device: 'Pixel 5 landscape' },
    { viewport: { width: 800, height: 600 } }, { viewport: { width: 1280, height: 800, deviceScaleFactor: 2 } },
    { viewport: { width: 500, height: 900 } }, { viewport: { width: 300, height: 200 } },
  ];
  for (const shape of shapes) {
    if (shape.device) await page.emulate(puppeteer.KnownDevices[shape.device]);
    else await page.setViewport(shape.viewport);
    await page.goto(url + '?' + encodeURIComponent(JSON.stringify(shape)));
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
    await assertFits(page, JSON.stringify(shape));
  }
  // A phone's keyboard leaves a visible height of 450 pixels.
  await page.emulate(puppeteer.KnownDevices['iPhone 13']);
  await page.goto(url + '?keyboard');
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  const session = await page.createCDPSession();
  await session.send('Emulation.setDeviceMetricsOverride',
                     { width: 390, height: 450, deviceScaleFactor: 3, mobile: true });
  await page.waitForFunction(() => window.visualViewport.height === 450, { timeout: 5000 });
  await sleep(100);
  await assertFits(page, 'visible height 450');
});

// What is wrong with the page's visible controls, as a list of lines: a control smaller than
// 44 x 44 CSS pixels, a label that is not Russian, a label whose contrast against what is behind
// it is under 4.5:1, a group shown though hidden; and the cross, while it is shown, not a cross.
async function controlFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const rgba = (text) => {
      const m = /rgba?\(([^)]*)\)/.exec(text);
      if (!m) return [0, 0, 0, 0];
      const v = m[1].split(',').map(Number);
      return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
    };
    const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3]));
    const luminance = (c) => {
      const l = c.map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    };
    const contrast = (a, b) => {
      const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
      return (x + 0.05) / (y + 0.05);
    };
    const page = rgba(getComputedStyle(document.body).backgroundColor);
    const controls = [...document.querySelectorAll('#panel button, #panel input, #panel a')]
        .filter((element) => element.getClientRects().length > 0);
    for (const element of controls) {
      const label = (element.getAttribute('aria-label') || element.textContent).trim();
      const r = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      if (r.width < 43.5 || r.height < 43.5) {
        faults.push(`"${label}" is ${r.width.toFixed(1)} x ${r.height.toFixed(1)}`);
      }
      if (/[A-Za-z]/.test(label) || (element.title && /[A-Za-z]{2}/.test(element.title.replace(/\(.*\)/, '')))) {
        faults.push(`"${label}" is not Russian`);
      }
      // The label over the control's own background over the page, all at the control's opacity.
      let opacity = 1;
      for (let e = element; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      const background = over(rgba(style.backgroundColor), page.slice(0, 3).concat([1]));
      const text = over(rgba(style.color), background.concat([1]));
      const shownBackground = over(background.concat([opacity]), page.slice(0, 3).concat([1]));
      const shownText = over(text.concat([opacity]), page.slice(0, 3).concat([1]));
      const ratio = contrast(shownText, shownBackground);
      if (ratio < 4.5) faults.push(`"${label}" has a contrast of ${ratio.toFixed(2)}`);
    }
    for (const group of document.querySelectorAll('#panel .group[hidden]')) {
      if (group.getClientRects().length > 0) faults.push(`#${group.id} is shown though hidden`);
    }
    const cross = document.getElementById('cross');
    if (cross.getClientRects().length > 0) {
      const at = {};
      for (const b of cross.querySelectorAll('button')) at[b.className] = b.getBoundingClientRect();
      const middle = (r) => [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
      const [ux, uy] = middle(at.up);
      const [dx, dy] = middle(at.down);
      const [lx, ly] = middle(at.left);
      const [rx, ry] = middle(at.right);
      const isCross = at.up.bottom <= at.left.top + 0.5 && at.down.top >= at.left.bottom - 0.5 &&
          at.left.right <= at.right.left + 0.5 && Math.abs(ux - dx) < 1 && Math.abs(ly - ry) < 1 &&
          lx < ux && ux < rx && Math.abs((ly) - (uy + dy) / 2) < 1;
      if (!isCross) {
        faults.push('the cross is no cross: ' + JSON.stringify(
            Object.fromEntries(Object.entries(at).map(([k, r]) => [k, [r.left, r.top]]))));
      }
    }
    return faults;
  });
}

// Loads the page and comes to the title; a game left in play by the load before is offered to
// go on, and answered no.
async function gotoTitle(page, address) {
  await page.goto(address);
  await page.waitForFunction(() => !document.getElementById('offer').hidden ||
                                   (window.vurekText() || '').includes('НАЖМИ ЛЮБУЮ КЛАВИШУ'),
                             { timeout: 15000, polling: 50 });
  if (await page.evaluate(() => !document.getElementById('offer').hidden)) {
    await page.keyboard.press('Escape');
  }
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
}

test('the controls on a phone upright and on its side, and on a laptop with the buttons on: a ' +
     'cross in play, 44 x 44 at least, contrast 4.5:1, Russian labels', async (page, url) => {
  const shapes = [
    { device: 'Pixel 5' }, { device: 'Pixel 5 landscape' },
    { viewport: { width: 1280, height: 800 }, switchOn: true },
    { viewport: { width: 1280, height: 800 } },
  ];
  for (const shape of shapes) {
    const what = JSON.stringify(shape);
    const check = async (where) => {
      assert.deepStrictEqual(await controlFaults(page), [], `${what}, ${where}`);
    };
    if (shape.device) await page.emulate(puppeteer.KnownDevices[shape.device]);
    else await page.setViewport(shape.viewport);
    await gotoTitle(page, url + '?' + encodeURIComponent(what));
    if (shape.switchOn) await page.click('#touch-switch');
    await check('on the title');
    await page.keyboard.press('Space');
    await waitForText(page, 'ВАШ КЛАСС');
    await check('on the briefing');
    await page.keyboard.press('Digit9');
    await waitForPlay(page);
    if (shape.device || shape.switchOn) {
      await page.waitForFunction(() => document.getElementById('cross').getClientRects().length > 0,
                                 { timeout: 5000, polling: 50 });
      assert.strictEqual(await page.evaluate(() => getComputedStyle(document.getElementById('cross')).display),
                         'grid', what);
    }
    await check('in play');
    await gotoTitle(page, url + '?name' + encodeURIComponent(what));
    if (shape.switchOn) await page.click('#touch-switch');
    await page.keyboard.press('Space');
    await waitForText(page, 'ВАШ КЛАСС');
    await page.keyboard.press('Digit0');
    await waitForText(page, 'Ваше имя:?');
    await check('at the name entry');
  }
  // A phone on its side with its keyboard open: a visible height of 200 pixels.
  await page.emulate(puppeteer.KnownDevices['Pixel 5 landscape']);
  await gotoTitle(page, url + '?keyboard');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС');
  await page.keyboard.press('Digit0');
  await waitForText(page, 'Ваше имя:?');
  const session = await page.createCDPSession();
  await session.send('Emulation.setDeviceMetricsOverride',
                     { width: 851, height: 200, deviceScaleFactor: 2.625, mobile: true });
  await page.waitForFunction(() => window.visualViewport.height === 200, { timeout: 5000 });
  await sleep(100);
  assert.deepStrictEqual(await controlFaults(page), [], 'keyboard open');
  const input = await page.evaluate(() => document.getElementById('name-input').getBoundingClientRect().height);
  assert.ok(input >= 44, `the name input is ${input} px tall`);
});

test('on a phone: a tap ends the title, a class button starts play, a swipe steers, the Pause ' +
     'button pauses',
     async (page, url) => {
  await page.emulate(puppeteer.KnownDevices['Pixel 5']);
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await tapPicture(page);
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  // A tap on the briefing chooses nothing (Space would be class 0).
  await tapPicture(page);
  await sleep(500);
  assert.ok((await text(page)).includes('ВАШ КЛАСС (1-9)-->'), 'a tap on the briefing gives no class');
  await tapOn(page, '#classes button[aria-label="Класс 5"]');
  await waitForPlay(page);
  await assertFits(page, 'in play');
  // The Pause button pauses; a tap on the picture goes on.
  await tapOn(page, '#pause-button');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display !== 'none',
                             { timeout: 5000, polling: 50 });
  const before = await picture(page);
  await sleep(1000);
  assert.ok(same(before, await picture(page)), 'the picture changed while paused');
  await tapPicture(page);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display === 'none',
                             { timeout: 5000, polling: 50 });
  await page.waitForFunction((was) => {
    const p = window.vurekPicture();
    for (let i = 0; i < p.length; i += 4) if (p[i + 2] !== was[i / 4]) return true;
    return false;
  }, { timeout: 5000, polling: 50 }, Array.from(before.filter((v, i) => i % 4 === 2)));
  const { canvas } = await geometry(page);
  const x = (canvas.left + canvas.right) / 2;
  const y = (canvas.top + canvas.bottom) / 2;
  await page.touchscreen.touchStart(x, y - 40);
  await page.touchscreen.touchMove(x, y);
  await page.touchscreen.touchMove(x + 5, y + 40);
  await page.touchscreen.touchEnd();
  await waitForSnakeBelowRow10(page);
  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), null);
});

test('on a phone on its side: the name typed through the input is stored as the record',
     async (page, url) => {
  await page.emulate(puppeteer.KnownDevices['iPhone 13 landscape']);
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // A record of -1 lets a game without a rabbit beat it (stored, as the page refreshes the
  // record file from the browser's storage before reading it).
  await page.evaluate(() => new Promise((resolve) => {
    Module.FS.writeFile('/save/vurek.ini', '"T",-1\r\n');
    Module.FS.syncfs(false, resolve);
  }));
  // Two quick taps on the title: the second must not fall to the briefing as class 0.
  await tapPicture(page);
  await tapPicture(page);
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await sleep(500);
  assert.ok((await text(page)).includes('ВАШ КЛАСС (1-9)-->'), 'the second tap gave no class');
  await tapOn(page, '#classes button[aria-label="Класс 0, самый быстрый"]');
  await waitForText(page, 'Ваше имя:?');
  await tapOn(page, '#type-name');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'name-input');
  for (const character of 'Ph') await page.keyboard.sendCharacter(character);
  // Pause pauses in the input too; the letter typed then only ends the pause.
  const bandShown = () => page.evaluate(
      () => getComputedStyle(document.getElementById('pause')).display !== 'none');
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display !== 'none',
                             { timeout: 5000, polling: 50 });
  await page.keyboard.sendCharacter('q');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display === 'none',
                             { timeout: 5000, polling: 50 });
  await sleep(300);
  assert.strictEqual(await bandShown(), false);
  assert.ok((await text(page)).includes('Ваше имя:? Ph '), 'the letter that ended the pause was typed');
  assert.strictEqual(await page.evaluate(() => document.getElementById('name-input').value), 'Ph');
  const note = () => page.evaluate(() => {
    const line = document.getElementById('name-note');
    return line && line.getClientRects().length > 0 ? line.textContent.trim() : '';
  });
  assert.strictEqual(await note(), '');
  await page.keyboard.sendCharacter('ж');  // no key types it: dropped, and its Backspace too
  assert.strictEqual(await note(), 'Можно вводить только латинские буквы, цифры и знаки');
  await page.keyboard.press('Backspace');
  await page.keyboard.sendCharacter('x');
  await page.keyboard.press('Backspace');
  for (const character of 'one 1') await page.keyboard.sendCharacter(character);
  await page.keyboard.press('Enter');
  await waitForText(page, 'УСТАНОВЛЕН НОВЫЙ РЕКОРД');
  assert.ok((await text(page)).includes('кроликов,Phone 1'), await text(page));
  await page.waitForFunction(
      () => new TextDecoder('ibm866').decode(Module.FS.readFile('/save/vurek.ini')) === '"Phone 1",0\r\n',
      { timeout: 5000 });
  // A tap on the results goes on to the title.
  await sleep(300);
  await tapPicture(page);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
});


test('sound only after a gesture: a tone due before it never starts; a tap starts the sound; ' +
     'the name entry suspends it', async (page, url) => {
  // (puppeteer's evaluate counts as a gesture: until the tap the page is looked at without.)
  const session = await page.createCDPSession();
  const look = async (expression) => (await session.send('Runtime.evaluate',
      { expression, returnByValue: true, userGesture: false })).result.value;
  const waitFor = async (expression, timeout) => {
    for (const until = Date.now() + timeout; !(await look(expression));) {
      if (Date.now() > until) throw new Error('timed out waiting for ' + expression);
      await sleep(50);
    }
  };
  const state = 'window.contexts.map((c) => c.context.state).join()';
  await page.evaluateOnNewDocument(watchSound);
  // The rabbit eaten in step 25, before any gesture.
  const script = 'ticks 1000\nkey a\nidle\nkey 5\nsteps 21\nkey Down\nsteps 6\n';
  await page.goto(url + '#script=' + encodeURIComponent(script));
  // Steered down in step 21 (row 11 drawn on), five steps more to the rabbit.
  await waitFor(`(() => { const p = window.vurekPicture(); if (!p) return false;
      for (let y = 154; y < 168; ++y) for (let x = 0; x < 640; ++x)
        if (p[(y * 640 + x) * 4 + 2] === 0xaa && p[(y * 640 + x) * 4 + 1] === 0) return true;
      return false; })()`, 20000);
  await sleep(1500);
  assert.strictEqual(await look('navigator.userActivation.hasBeenActive'), false);
  assert.strictEqual(await look(state), 'suspended');
  assert.strictEqual(await look('window.tones.length'), 0, 'no tone before the gesture');
  await page.mouse.click(5, 5);
  await waitFor(`${state} === 'running'`, 2000);
  // The tone that was due is not played late.
  await sleep(300);
  assert.strictEqual(await look('window.tones.length'), 0, 'the missed tone stays unplayed');
  // The snake runs down into the wall: the name entry, where nothing sounds.
  await waitForText(page, 'Ваше имя:?', 20000);
  await waitFor(`${state} === 'suspended'`, 1000);
}, { gesture: true });

// --- A game cut short by a closed tab or a reload, offered at the next load -----------------

// The picture as one character a pixel (its colour's two top bits of each of red, green, blue).
function pictureSignature() {
  const p = window.vurekPicture();
  let out = '';
  for (let i = 0; i < p.length; i += 4) {
    out += String.fromCharCode(48 + ((p[i] >> 6) << 4 | (p[i + 1] >> 6) << 2 | (p[i + 2] >> 6)));
  }
  return out;
}
// Each page keeps the picture it showed as it was left (before the page's own handler runs).
function keepPictureWhenLeft(sign) {
  window.addEventListener('pagehide', () => {
    try {
      localStorage.setItem('test-left-picture', (0, eval)('(' + sign + ')')());
    } catch (error) { /* no picture yet */ }
  });
}
// The rows of pixels that differ between two signatures, the band's row (pixels 168 to 181) aside.
function rowsDiffering(a, b) {
  const rows = [];
  for (let y = 0; y < 350; ++y) {
    if (y >= 168 && y < 182) continue;
    if (a.slice(y * 640, y * 640 + 640) !== b.slice(y * 640, y * 640 + 640)) rows.push(y);
  }
  return rows;
}
// The snake's lowest cell (row and column from 1), or null: its head while it goes down; on
// row 10, going right, its rightmost cell.
async function headCell(page) {
  const rows = ((await text(page)) || '').split('\n');
  for (let row = 22; row >= 2; --row) {
    const col = (rows[row - 1] || '').lastIndexOf('O', 77);
    if (col >= 2) return [row, col + 1];
  }
  return null;
}
// Class 9 from the title; the snake, sent down at (10, 40), eats the rabbit on (15, 40) and
// goes on to row `toRow`.
async function eatFirstRabbit(page, url, toRow) {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС (1-9)-->');
  await page.keyboard.press('Digit9');
  await waitForPlay(page);
  for (const until = Date.now() + 20000; ;) {
    const head = await headCell(page);
    if (head && head[0] === 10 && head[1] === 40) break;
    assert.ok(Date.now() < until && !(head && head[1] > 40), `the head at ${head}`);
    await sleep(20);
  }
  await page.keyboard.press('ArrowDown');
  for (const until = Date.now() + 10000; ;) {
    const head = await headCell(page);
    if (head && head[0] >= toRow) break;
    assert.ok(Date.now() < until, `the head at ${head}`);
    await sleep(20);
  }
  assert.strictEqual((await headCell(page))[1], 40, 'the head went down column 40');
  // The rabbit eaten: a new one is elsewhere.
  assert.notStrictEqual(((await text(page)).split('\n')[14] || '')[39], '\u263a');
}
const offerShown = (page) => page.evaluate(() => !document.getElementById('offer').hidden &&
    getComputedStyle(document.getElementById('pause')).display !== 'none');
async function waitForOffer(page) {
  await page.waitForFunction(() => !document.getElementById('offer').hidden,
                             { timeout: 15000, polling: 20 });
}
// A key as the layout gives it: its KeyboardEvent.key and .code.
async function layoutKey(page, key, code, keyCode) {
  const client = await page.target().createCDPSession();
  for (const type of ['keyDown', 'keyUp']) {
    await client.send('Input.dispatchKeyEvent', { type, key, code, text: type === 'keyDown' ? key : undefined,
                                                  windowsVirtualKeyCode: keyCode });
  }
  await client.detach();
}
// The page reached the title with no offer on its way.
async function titleWithoutOffer(page, url) {
  await page.evaluateOnNewDocument(() => {
    window.offerSeen = false;
    document.addEventListener('DOMContentLoaded', () => {
      new MutationObserver(() => {
        if (!document.getElementById('offer').hidden) window.offerSeen = true;
      }).observe(document.getElementById('offer'), { attributes: true });
    });
  });
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.strictEqual(await page.evaluate(() => window.offerSeen), false, 'offered');
}
// What the page keeps of runs cut short: each run's text.
async function keptCutRuns(page) {
  return page.evaluate(() => {
    const runs = {};
    for (const key of Object.keys(localStorage)) {
      if (!key.startsWith('vurek-cut:') || key.includes('/')) continue;
      const meta = JSON.parse(localStorage.getItem(key));
      let t = '';
      for (let n = 0; n < meta.blocks; ++n) t += localStorage.getItem(key + '/' + n) || '';
      runs[key] = t;
    }
    return runs;
  });
}

test('a tab reloaded in class-9 play after a rabbit: the next load offers the game, «Д» as the ' +
     'layout types it goes on at the picture it was left at, paused, and a key goes on', async (page, url) => {
  await page.evaluateOnNewDocument(keepPictureWhenLeft, pictureSignature.toString());
  await eatFirstRabbit(page, url, 17);
  // Kept as it is played, not only when the tab is left.
  assert.match(Object.values(await keptCutRuns(page))[0] || '', /#\| game\n/);
  await page.reload();
  await waitForOffer(page);
  assert.ok(await offerShown(page), 'the band stands with the offer');
  const shown = await band(page);
  assert.deepStrictEqual(shown.colours, ['#aa0000', '#ffff55']);
  // Its text differs from the pause's: the offer's own words.
  const offerBand = await page.evaluate(() => Array.from(
      document.getElementById('pause').getContext('2d').getImageData(0, 0, 640, 14).data).join());
  assert.ok(!(await text(page)).includes('НАЖМИ ЛЮБУЮ КЛАВИШУ'), 'the title waits behind the offer');
  // «Д» on the Russian layout is on the key of Latin L.
  await page.evaluate(() => {
    window.answeredAt = null;
    window.addEventListener('keydown', () => { window.answeredAt = performance.now(); }, true);
  });
  await layoutKey(page, 'д', 'KeyL', 76);
  await page.waitForFunction(() => document.getElementById('offer').hidden && window.vurekPaused(),
                             { timeout: 10000, polling: 5 });
  const took = await page.evaluate(() => performance.now() - window.answeredAt);
  console.log(`  (from «Д» to the resumed picture, paused: ${took.toFixed(0)} ms)`);
  const left = await page.evaluate(() => localStorage.getItem('test-left-picture'));
  const now = await page.evaluate(pictureSignature);
  assert.deepStrictEqual(rowsDiffering(left, now), [], 'the picture as it was left');
  const pauseBand = await page.evaluate(() => Array.from(
      document.getElementById('pause').getContext('2d').getImageData(0, 0, 640, 14).data).join());
  assert.notStrictEqual(pauseBand, offerBand, 'the pause band now');
  assert.deepStrictEqual((await band(page)).colours, ['#aa0000', '#ffff55']);
  await sleep(700);
  assert.strictEqual(await page.evaluate(pictureSignature), now, 'paused');
  // A key goes on: the snake moves down on.
  const [row] = await headCell(page);
  await page.keyboard.press('Space');
  await page.waitForFunction((r) => {
    const rows = (window.vurekText() || '').split('\n');
    return rows.slice(r).some((line) => line.includes('O'));
  }, { timeout: 5000, polling: 50 }, row);
  // The same run grows on, after its answer.
  await sleep(500);
  const runs = Object.values(await keptCutRuns(page));
  assert.strictEqual(runs.length, 1, 'one run kept');
  assert.match(runs[0], /#\| asked yes\n(.*\n)*#\| unpause\n/);
  // Cut again, it is offered again; Enter is yes.
  await page.reload();
  await waitForOffer(page);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('offer').hidden && window.vurekPaused(),
                             { timeout: 10000, polling: 20 });
  assert.deepStrictEqual(rowsDiffering(await page.evaluate(() => localStorage.getItem('test-left-picture')),
                                       await page.evaluate(pictureSignature)), []);
});

test('a tab that crashed in play: the next load offers what was kept before the crash', async (page, url) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await toClass9Play(page);
  await sleep(1500);
  const client = await page.target().createCDPSession();
  await client.send('Page.crash').catch(() => {});  // (no pagehide: the tab is gone at once)
  const next = await page.browserContext().newPage();
  await next.setViewport({ width: 800, height: 600 });
  await next.goto(url);
  await waitForOffer(next);
  await next.keyboard.press('Enter');
  await next.waitForFunction(() => document.getElementById('offer').hidden && window.vurekPaused(),
                             { timeout: 10000, polling: 20 });
  assert.strictEqual(colourAt(await picture(next), 320, 100), '#00aa00', 'in play');
  await page.close().catch(() => {});
});

test('«Н» keeps the run as cut and it is not asked again; #game= and #script= never ask',
     async (page, url) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await toClass9Play(page);
  await sleep(500);
  const context = page.browserContext();
  await page.close();
  // A link never asks.
  for (const link of ['#game=AAAA', '#script=' + encodeURIComponent('key a\n')]) {
    const other = await context.newPage();
    await titleWithoutOffer(other, url + link);
    await other.close();
  }
  const again = await context.newPage();
  await again.goto(url);
  await waitForOffer(again);
  // «Н» of the Russian layout is on the key of Latin Y: the character counts, not the place.
  await layoutKey(again, 'н', 'KeyY', 89);
  await waitForText(again, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.strictEqual(await again.evaluate(() => document.getElementById('offer').hidden), true);
  // Kept among the games, as cut.
  await again.waitForFunction(async () => (await window.vurekShare.keptRuns()).length === 1,
                              { timeout: 5000, polling: 100 });
  assert.deepStrictEqual(await keptCutRuns(again), {}, 'no run cut short left to offer');
  await again.close();
  await titleWithoutOffer(await context.newPage(), url);
});

test('a run still played in another tab is not offered; once that tab is closed it is, and ' +
     '«Нет» under the band answers no', async (page, url) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await toClass9Play(page);
  await sleep(500);
  const context = page.browserContext();
  const second = await context.newPage();
  await second.setViewport({ width: 800, height: 600 });
  await titleWithoutOffer(second, url);
  assert.strictEqual(Object.keys(await keptCutRuns(second)).length, 1, 'the first tab\'s run is kept');
  await page.close();
  await second.reload();
  await waitForOffer(second);
  // The answers under the band: large enough, yellow on red as the band.
  const controls = await second.evaluate(() => [...document.querySelectorAll('#offer button')].map((b) => {
    const r = b.getBoundingClientRect();
    const style = getComputedStyle(b);
    return { label: b.textContent, width: r.width, height: r.height, color: style.color,
             background: style.backgroundColor };
  }));
  assert.deepStrictEqual(controls.map((c) => c.label), ['Да, продолжить', 'Нет']);
  for (const c of controls) {
    assert.ok(c.width >= 44 && c.height >= 44, JSON.stringify(c));
    assert.strictEqual(c.color, 'rgb(255, 255, 85)');
    assert.strictEqual(c.background, 'rgb(170, 0, 0)');
  }
  await second.click('#offer-no');
  await waitForText(second, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
});

// Class 9 from the title, then the tab is closed in play; resolves to a new tab of the same
// browser context, not yet loaded.
async function cutInPlay(page) {
  await toClass9Play(page);
  await sleep(400);
  const context = page.browserContext();
  await page.close();
  const next = await context.newPage();
  await next.setViewport({ width: 800, height: 600 });
  return next;
}

test('a run older than 7 days or played by another version is not offered, and the console ' +
     'says why; a pad\'s east answers no', async (page, url, errors) => {
  const cases = [
    { how: 'older', says: /older than 7 days/ },
    { how: 'version', says: /another version of the program played it/ },
  ];
  let next = page;
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  for (const c of cases) {
    next = await cutInPlay(next);
    const lines = [];
    next.on('console', (message) => lines.push(message.text()));
    // The stored run changed before the page's script runs.
    await next.evaluateOnNewDocument((how) => {
      for (const key of Object.keys(localStorage)) {
        if (!key.startsWith('vurek-cut:') || key.includes('/')) continue;
        const meta = JSON.parse(localStorage.getItem(key));
        if (how === 'older') meta.when -= 8 * 864e5;
        localStorage.setItem(key, JSON.stringify(meta));
        if (how === 'version') {
          localStorage.setItem(key + '/0', localStorage.getItem(key + '/0')
              .replace(/^(# a run of vurek )[^;]*/, '$10.0.1-other'));
        }
      }
    }, c.how);
    await titleWithoutOffer(next, url);
    assert.ok(lines.some((line) => c.says.test(line)), `${c.how}: ${lines.join(' | ')}`);
  }
  errors.splice(0, errors.length, ...errors.filter((e) => !/another version/.test(e)));
  // A fresh cut, answered with a pad: east is no.
  next = await cutInPlay(next);
  await next.evaluateOnNewDocument(() => {
    const pad = { index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
                  buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.testPad = pad;
    navigator.getGamepads = () => [pad];
  });
  await next.goto(url);
  await waitForOffer(next);
  await next.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
  await next.evaluate(() => { window.testPad.buttons[1] = { pressed: true, value: 1 }; });
  await waitForText(next, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
});

test('the storage keeps the newest 8 runs left in it; older ones go to the kept games',
     async (page, url) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  const next = await cutInPlay(page);
  // Nine older copies of the run just cut, as tabs closed long ago would have left them.
  await next.evaluateOnNewDocument(() => {
    if (localStorage.getItem('test-filled')) return;
    localStorage.setItem('test-filled', '1');
    const key = Object.keys(localStorage).find((k) => k.startsWith('vurek-cut:') && !k.includes('/'));
    const meta = JSON.parse(localStorage.getItem(key));
    for (let k = 1; k <= 9; ++k) {
      const id = 'vurek-cut:old-' + k;
      for (let n = 0; n < meta.blocks; ++n) {
        localStorage.setItem(id + '/' + n, localStorage.getItem(key + '/' + n));
      }
      localStorage.setItem(id, JSON.stringify(
          Object.assign({}, meta, { when: meta.when - k * 60000, left: true })));
    }
  });
  await next.goto(url);
  await waitForOffer(next);
  await next.keyboard.press('Escape');
  await waitForText(next, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // Left: old-1 to old-7; the answered run and old-8, old-9 are among the kept games.
  await next.waitForFunction(async () => {
    const left = Object.keys(localStorage).filter((k) => k.startsWith('vurek-cut:') && !k.includes('/'));
    const kept = (await window.vurekShare.keptRuns()).map((run) => run.id);
    return left.length === 7 && left.every((k) => /^vurek-cut:old-[1-7]$/.test(k)) &&
           kept.includes('old-8') && kept.includes('old-9') && kept.length === 3;
  }, { timeout: 10000, polling: 100 });
});

test('without navigator.locks: a tab that plays is not offered to another, a closed one is, and ' +
     'a tap on the picture goes on', async (page, url) => {
  const noLocks = () => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined });
  await page.evaluateOnNewDocument(noLocks);
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await toClass9Play(page);
  await sleep(400);
  const second = await page.browserContext().newPage();
  await second.setViewport({ width: 800, height: 600 });
  await second.evaluateOnNewDocument(noLocks);
  await titleWithoutOffer(second, url);
  assert.strictEqual(await second.evaluate(() => navigator.locks), undefined);
  await page.close();
  await second.reload();
  await waitForOffer(second);
  await tapPicture(second);
  await second.waitForFunction(() => document.getElementById('offer').hidden && window.vurekPaused(),
                               { timeout: 10000, polling: 20 });
  // In play again: the walls and the green field.
  const shown = await picture(second);
  assert.strictEqual(colourAt(shown, 320, 100), '#00aa00');
});

(async () => {
  const server = await serve(site);
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const launch = (policy) => {
    const args = ['--autoplay-policy=' + policy];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return puppeteer.launch({ executablePath: chromium, headless: true, args });
  };
  const browsers = { free: await launch('no-user-gesture-required'),
                     gesture: await launch('document-user-activation-required') };
  let failed = 0;
  try {
    // VUREK_WEB_TEST, when set, runs only the tests whose names hold it.
    const only = process.env.VUREK_WEB_TEST || '';
    for (const { name, body, gesture } of tests.filter((t) => t.name.includes(only))) {
      const browser = gesture ? browsers.gesture : browsers.free;
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 800, height: 600 });
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('console', (message) => {
        if (message.type() === 'error') errors.push(message.text());
      });
      try {
        await body(page, url, errors);
        assert.deepStrictEqual(errors, [], 'errors on the page');
        console.log(`ok - ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL - ${name}\n${error.stack}`);
        try {
          console.log('screen:\n' + await text(page));
        } catch (ignored) { /* the page is gone */ }
      }
      await context.close();
    }
  } finally {
    await browsers.free.close();
    await browsers.gesture.close();
    server.close();
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
