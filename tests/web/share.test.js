// Runs as links in a real headless Chromium: a link (#game=) of a run the native program recorded
// plays on the page at the real pace, says that it is a replay and ends «проверено» with the
// game's result, leaving the record the browser's storage holds as it was; a link whose run was
// changed stops where it diverged; a damaged link is refused; a game played on the page offers
// «Поделиться», whose link the native program verifies and another page replays, and is kept and
// listed under «Мои игры» (the last 20 runs and the record's).
// Usage: node share.test.js SITE_FOLDER NATIVE_VUREK
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { runTests, sleep, storedRecord, waitForText } = require('./harness.js');

const site = path.resolve(process.argv[2] || '.');
const vurek = path.resolve(process.argv[3] || 'vurek');

// A meal and a new record under a typed name, then F10 in the second game's title.
const played = 'ticks 1000\nkey a\nidle\nkey 0\nsteps 21\nkey Down\nsteps 5\nwait Ваше имя:\n' +
               'type Vurek\nkey Enter\nidle\nkey Space\nidle\nkey F10\nend\n';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vurek-share-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
const native = (...args) => execFileSync(vurek, args, { cwd: work, encoding: 'utf8' });
fs.writeFileSync(path.join(work, 'vurek.ini'), '"XYZ",0\r\n');
fs.writeFileSync(path.join(work, 'played.script'), played);
native('--script', 'played.script', '--record', 'run.rec');
const link = native('--link', 'run.rec').trim();
// The same run with the key Down one checkpoint later (its check dropped: the link has none).
const lines = fs.readFileSync(path.join(work, 'run.rec'), 'utf8').split('\n');
const down = lines.indexOf('key Down');
assert.ok(/^check /.test(lines[down - 1]) && /^run \d+$/.test(lines[down - 2]), 'a run before Down');
lines[down - 2] = 'run ' + (Number(lines[down - 2].slice(4)) + 1);
lines.splice(down - 1, 1);
fs.writeFileSync(path.join(work, 'moved.rec'), lines.join('\n'));
const moved = native('--link', 'moved.rec').trim();

// A record stored as an earlier visit would have left it.
async function storeRecord(page, url, line) {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await page.evaluate((text) => new Promise((resolve, reject) => {
    Module.FS.writeFile('/save/vurek.ini', text);
    Module.FS.syncfs(false, (error) => (error ? reject(error) : resolve()));
  }), line);
  assert.strictEqual(await storedRecord(page), line);
}
const replayLine = (page) => page.evaluate(() => {
  const line = document.getElementById('replay-line');
  return line.hidden ? '' : line.textContent;
});
async function waitForLine(page, pattern, timeout = 30000) {
  const until = Date.now() + timeout;
  let shown;
  while (!pattern.test(shown = await replayLine(page))) {
    if (Date.now() > until) assert.fail(`the replay line is ${JSON.stringify(shown)}`);
    await sleep(50);
  }
  return shown;
}
// The page's own document loaded again at another hash (a new hash alone does not reload it).
async function open(page, address) {
  await page.goto('about:blank');
  await page.goto(address);
}

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('a native recording\'s link plays on the page, says so, ends «проверено», storage untouched',
     async ({ page, url }) => {
  await storeRecord(page, url, '"ABC",7\r\n');
  await open(page, url + link);
  await page.waitForFunction(() => window.vurekText && window.vurekText() !== null,
                             { timeout: 15000, polling: 20 });
  assert.strictEqual(await replayLine(page), 'Повтор игры из ссылки');
  // The record game of the recording, announced as it was, against a stored record of 7.
  await waitForText(page, 'Ваше имя:', 30000);
  const started = Date.now();
  const shown = await waitForLine(page, /^проверено/);
  assert.strictEqual(shown, 'проверено: игра 1: класс 0, кроликов 1, имя «Vurek», новый рекорд');
  await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 10000 });
  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), 0);
  // At the real pace: the results screen and the second title take their time.
  assert.ok(Date.now() - started > 50, 'played at the real pace');
  assert.strictEqual(await storedRecord(page), '"ABC",7\r\n');
});

test('a link whose run was changed stops where it diverged; a damaged link is refused',
     async ({ page, url, errors }) => {
  await storeRecord(page, url, '"ABC",7\r\n');
  await open(page, url + moved);
  const shown = await waitForLine(page, /^Повтор разошёлся/);
  assert.match(shown, /^Повтор разошёлся с записью: checkpoint \d+ in game 1: /);
  await page.waitForFunction(() => window.vurekEnded() !== null, { timeout: 10000 });
  assert.strictEqual(await page.evaluate(() => window.vurekEnded()), 2);
  assert.ok(errors.splice(0).some((e) => /diverged at checkpoint/.test(e)), 'the console says so');
  for (const bad of ['#game=abc!def', '#game=' + 'A'.repeat(70000), link.slice(0, -8)]) {
    await open(page, url + bad);
    await waitForLine(page, /^Ссылка на игру повреждена: /, 15000);
    // A game of its own, on a copy of the files.
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  }
  assert.strictEqual(await storedRecord(page), '"ABC",7\r\n');
});

test('a game played on the page offers «Поделиться»: the native program verifies its link, ' +
     'and another page replays it', async ({ page, context, url, newPage }) => {
  await context.overridePermissions(new URL(url).origin,
                                    ['clipboard-read', 'clipboard-sanitized-write']);
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // 22 runs kept by earlier visits, the oldest of them the record's.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('vurek-runs', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('runs', { keyPath: 'id' });
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const transaction = db.transaction('runs', 'readwrite');
      for (let i = 0; i < 22; ++i) {
        transaction.objectStore('runs').put({
          id: '2000-01-01T00:00:' + String(i).padStart(2, '0') + '.000Z-old', when: 946684800000 + i,
          link: '#game=old' + i, results: ['игра 1: класс 1, кроликов ' + i], stored: i === 0 });
      }
      transaction.oncomplete = () => { db.close(); resolve(); };
      transaction.onerror = () => reject(transaction.error);
    };
  }));
  const hidden = () => page.evaluate(() => document.getElementById('share-button').hidden);
  assert.strictEqual(await hidden(), true, 'nothing to share before a game');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС');
  await page.keyboard.press('Digit0');  // into the wall at once
  await waitForText(page, 'Ваше имя:?');
  await page.keyboard.type('zz');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('share-button').hidden,
                             { timeout: 10000, polling: 50 });
  await page.evaluate(() => { delete navigator.share; });
  await page.click('#share-button');
  await page.waitForFunction(() => window.vurekSharedLink, { timeout: 10000, polling: 50 });
  const address = await page.evaluate(() => window.vurekSharedLink);
  assert.ok(address.startsWith(url + '#game='), address);
  const shared = address.slice(url.length);
  assert.match(await replayLine(page), /^Ссылка на игру скопирована/);
  const verified = native('--verify', shared);
  assert.match(verified, /in the page, .*\ngame 1: class 0, 0 rabbits, name "zz", no record: verified\nverified\n$/);
  // The run is kept in the browser and listed under «Мои игры», with its link.
  await page.waitForFunction(() => !document.getElementById('runs-button').hidden,
                             { timeout: 10000, polling: 50 });
  await page.click('#runs-button');
  // The last 20 (this one and 19 of the earlier) and the record's run.
  await page.waitForFunction(() => document.querySelectorAll('#runs-list li').length === 21,
                             { timeout: 10000, polling: 50 });
  const ids = (await page.evaluate(() => vurekShare.keptRuns())).map((run) => run.id);
  assert.ok(ids.includes('2000-01-01T00:00:00.000Z-old'), 'the record\'s run is kept');
  assert.ok(!ids.includes('2000-01-01T00:00:01.000Z-old') && !ids.includes('2000-01-01T00:00:02.000Z-old'),
            'the oldest others are removed: ' + ids);
  const listed = await page.evaluate(() => {
    const item = document.querySelector('#runs-list li');
    return { text: item.textContent, href: item.querySelector('a').href };
  });
  assert.match(listed.text, /игра 1: класс 0, кроликов 0, имя «zz» повтор$/);
  assert.strictEqual(listed.href, address);
  const other = await newPage();
  await other.goto(address);
  assert.match(await waitForLine(other, /^проверено/), /^проверено: игра 1: класс 0, кроликов 0, имя «zz»/);
  // A replay is not kept.
  assert.strictEqual((await other.evaluate(() => vurekShare.keptRuns())).length, 21);
});

runTests(site, tests).then((failed) => process.exit(failed ? 1 : 0), (error) => {
  console.error(error);
  process.exit(1);
});
