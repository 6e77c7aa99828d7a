// Where the page keeps the record, in a real headless Chromium: a record set survives a reload;
// two tabs of the same site never lose the better one; a save waits for the lock over the
// storage; a script in the address plays on a copy; without storage the page plays on a record
// of its own; after a first visit the page plays offline and can be installed.
// Usage: node storage.test.js SITE_FOLDER
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { runTests, sleep, storedRecord, text, waitForText } = require('./harness.js');
const { serve } = require('./serve.js');

const site = path.resolve(process.argv[2] || '.');
const kLock = 'vurek-record-file';

async function waitForStored(page, wanted, timeout = 10000) {
  const until = Date.now() + timeout;
  let stored;
  while ((stored = await storedRecord(page)) !== wanted) {
    if (Date.now() > until) assert.fail(`the stored record is ${JSON.stringify(stored)}, not ${JSON.stringify(wanted)}`);
    await sleep(50);
  }
}

// Stores a record line as an earlier visit would have left it (a tab that has the storage open).
function setStoredRecord(page, line) {
  return page.evaluate((text) => new Promise((resolve, reject) => {
    Module.FS.writeFile('/save/vurek.ini', text);
    Module.FS.syncfs(false, (error) => (error ? reject(error) : resolve()));
  }), line);
}

// The line beside the picture about where the record is kept ('' when there is none).
function storageLine(page) {
  return page.evaluate(() => {
    const line = document.getElementById('storage');
    return getComputedStyle(line).display !== 'none' ? line.textContent.trim() : '';
  });
}

// Brings the tab to the front; a tab that was behind another has paused, and a key goes on.
async function comeBack(page) {
  await page.bringToFront();
  await sleep(100);
  const paused = () => page.evaluate(() => {
    const band = document.getElementById('pause');
    return band !== null && getComputedStyle(band).display !== 'none';
  });
  if (!(await paused())) return;
  await page.keyboard.press('Space');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('pause')).display === 'none',
                             { timeout: 5000, polling: 50 });
}

// From the title, a game of class 0 (the snake is in the wall at once: 0 rabbits) to the name
// entry; enterName then types the name and waits for the results.
async function quickGame(page) {
  await comeBack(page);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await page.keyboard.press('Space');
  await waitForText(page, 'ВАШ КЛАСС');
  await page.keyboard.press('Digit0');
  await waitForText(page, 'Ваше имя:?');
}
async function enterName(page, name) {
  await comeBack(page);
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await waitForText(page, 'НАБРАЛ: ');
}

// Presses `key` until `wanted` stands on the screen (keys pressed while a script still plays do
// not reach the game).
async function pressUntil(page, key, wanted, timeout = 10000) {
  const until = Date.now() + timeout;
  while (!(await text(page)).includes(wanted)) {
    if (Date.now() > until) assert.fail(`${key} did not bring ${wanted}`);
    await page.keyboard.press(key);
    await sleep(200);
  }
}

const tests = [];
function test(name, body, options = {}) { tests.push({ name, body, ...options }); }

test('a record set by keyboard play survives a reload; an equal score is no record', async ({ page, url }) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // The first visit stores the starting record.
  assert.match(await storedRecord(page), /^".*",5\r\n$/);
  assert.strictEqual(await storageLine(page), '');
  // A record of -1 lets a game without a rabbit beat it.
  await setStoredRecord(page, '"t",-1\r\n');
  await page.goto(url + '?again');
  await quickGame(page);
  await enterName(page, 'web');
  assert.ok((await text(page)).includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'));
  await waitForStored(page, '"web",0\r\n');
  await page.goto(url + '?reload');
  await quickGame(page);
  await enterName(page, 'abc');
  const screen = await text(page);
  assert.match(screen, /РЕКОРД: 0 /);
  assert.ok(screen.includes('НАБРАЛ: web'));
  assert.ok(!screen.includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'));
  assert.strictEqual(await storedRecord(page), '"web",0\r\n');
});

test('a record file gone from the storage meanwhile (the site\'s data cleared) is the starting record again',
     async ({ page, url }) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await setStoredRecord(page, '"t",-1\r\n');
  await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/save');
    open.onsuccess = () => {
      const done = open.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA')
          .delete('/save/vurek.ini');
      done.onsuccess = () => resolve();
      done.onerror = () => reject(done.error);
    };
    open.onerror = () => reject(open.error);
  }));
  await quickGame(page);
  await enterName(page, 'new');
  assert.match(await text(page), /РЕКОРД: 5 /);
  assert.match(await storedRecord(page), /^".*",5\r\n$/);
});

test('two tabs: B, loaded before A saved its record, reads A\'s on its results screen and keeps it',
     async ({ page: a, url, newPage }) => {
  await a.goto(url);
  await waitForText(a, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await setStoredRecord(a, '"t",-1\r\n');
  const b = await newPage();
  await b.goto(url);
  await waitForText(b, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // A saves "aaa",0 and finishes; then B, which loaded with -1, ends with a score as good.
  await quickGame(a);
  await enterName(a, 'aaa');
  assert.ok((await text(a)).includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'));
  await waitForStored(a, '"aaa",0\r\n');
  await quickGame(b);
  await enterName(b, 'bbb');
  const screen = await text(b);
  assert.match(screen, /РЕКОРД: 0 /);
  assert.ok(screen.includes('НАБРАЛ: aaa'), 'B shows A\'s record');
  assert.ok(!screen.includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'));
  await sleep(300);
  assert.strictEqual(await storedRecord(b), '"aaa",0\r\n');
});

test('two tabs at once: B read the record before A saved one as good; B\'s save keeps A\'s',
     async ({ page: a, url, newPage }) => {
  await a.goto(url);
  await waitForText(a, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await setStoredRecord(a, '"t",-1\r\n');
  const b = await newPage();
  await b.goto(url);
  // B has read -1 and waits for the name while A sets "aaa",0; B's 0, announced as a record by
  // what B read, does not beat the record stored by the time it saves.
  await quickGame(b);
  await quickGame(a);
  await enterName(a, 'aaa');
  await waitForStored(a, '"aaa",0\r\n');
  await enterName(b, 'bbb');
  assert.ok((await text(b)).includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'), 'B announces what it read');
  // and, as its save keeps A's record, says so under the announcement.
  await waitForText(b, 'ПОКА ВЫ ИГРАЛИ, ДРУГАЯ ИГРА ПОБИЛА ЕГО: 0 НАБРАЛ: aaa');
  assert.strictEqual((await text(b)).split('\n')[11].trimEnd(),
                     '            ПОКА ВЫ ИГРАЛИ, ДРУГАЯ ИГРА ПОБИЛА ЕГО: 0 НАБРАЛ: aaa');
  await b.keyboard.press('Space');
  await waitForText(b, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');  // B's save is over
  assert.strictEqual(await storedRecord(b), '"aaa",0\r\n');
});

test('a save waits while another holds the lock over the storage, and goes on once it is released',
     async ({ page: b, url, newPage }) => {
  await b.goto(url);
  await waitForText(b, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await setStoredRecord(b, '"t",-1\r\n');
  const holder = await newPage();
  await holder.goto(url);
  await waitForText(holder, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // B has read the record (-1) and waits for the name; then the lock is taken from it.
  await quickGame(b);
  await holder.evaluate((name) => new Promise((granted) => {
    navigator.locks.request(name, () => new Promise((release) => {
      window.releaseTheLock = release;
      granted();
    }));
  }), kLock);
  await enterName(b, 'bbb');
  assert.ok((await text(b)).includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'), 'B has come to its save');
  await sleep(1500);
  assert.strictEqual(await storedRecord(b), '"t",-1\r\n', 'nothing stored while the lock is held');
  await holder.evaluate(() => window.releaseTheLock());
  await waitForStored(b, '"bbb",0\r\n');
  // B goes on: a key after the results starts the next game.
  await b.bringToFront();
  await b.keyboard.press('Space');
  await waitForText(b, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
});

// A plain http:// site other than this computer: the browser gives it no navigator.locks (the
// browser maps the name vurek.test to this computer).
function elsewhere(url) {
  return url.replace('//127.0.0.1:', '//vurek.test:');
}
// Two tabs that play side by side: neither pauses when the other is in front.
function playBehind() {
  for (const type of ['blur', 'visibilitychange']) {
    window.addEventListener(type, (event) => event.stopImmediatePropagation(), true);
  }
  Object.defineProperty(document, 'hidden', { get: () => false });
}
// The quiet line about a site that is no secure one ('' when it is not shown).
function insecureLine(page) {
  return page.evaluate(() => {
    const line = document.getElementById('insecure');
    return line && line.getClientRects().length > 0 ? line.textContent.trim() : '';
  });
}
// Types a name into the name entry through the game's own key entry, Enter left out.
function typeName(page, name) {
  return page.evaluate((n) => { for (const c of n) Module._vurek_type(c.charCodeAt(0)); }, name);
}
// The storage answers slowly when read: a save's refresh takes a third of a second, so that two
// saves at once would both read the record before either stored one.
function slowReading(page) {
  return page.evaluate(() => {
    const sync = Module.FS.syncfs;
    Module.FS.syncfs = function (populate, callback) {
      if (populate === true) setTimeout(() => sync.call(Module.FS, populate, callback), 300);
      else sync.call(Module.FS, populate, callback);
    };
  });
}
function row(page, number) {
  return text(page).then((screen) => screen.split('\n')[number - 1].trimEnd());
}

test('without navigator.locks two tabs that save at once keep one record, and the other says ' +
     'so; a quiet line says the site cannot play offline', async ({ page: a, url, newPage }) => {
  const b = await newPage();
  for (const tab of [a, b]) await tab.evaluateOnNewDocument(playBehind);
  await a.goto(elsewhere(url));
  await waitForText(a, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.strictEqual(await a.evaluate(() => typeof navigator.locks), 'undefined');
  assert.match(await insecureLine(a), /не работает без сети и не устанавливается/);
  await setStoredRecord(a, '"t",-1\r\n');
  await b.goto(elsewhere(url));
  await waitForText(b, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  for (const [tab, name] of [[a, 'aaa'], [b, 'bbb']]) {
    await quickGame(tab);
    await typeName(tab, name);
    await slowReading(tab);
  }
  // Both read -1; both Enters at once.
  await Promise.all([a, b].map((tab) => tab.evaluate(() => Module._vurek_type(13))));
  for (const tab of [a, b]) await waitForText(tab, 'УСТАНОВЛЕН НОВЫЙ РЕКОРД');
  const until = Date.now() + 10000;
  let told;
  while ((told = [await row(a, 12), await row(b, 12)]).every((r) => r === '')) {
    if (Date.now() > until) assert.fail('neither tab says its record was beaten: both saved');
    await sleep(50);
  }
  await sleep(500);
  told = [await row(a, 12), await row(b, 12)];
  const saver = told[0] === '' ? 'aaa' : 'bbb';
  const other = saver === 'aaa' ? 'bbb' : 'aaa';
  assert.deepStrictEqual(told.filter((r) => r !== ''),
                         [`            ПОКА ВЫ ИГРАЛИ, ДРУГАЯ ИГРА ПОБИЛА ЕГО: 0 НАБРАЛ: ${saver}`],
                         `${other} says ${saver} saved first`);
  await waitForStored(a, `"${saver}",0\r\n`);
  // On this computer's own address the line is not there.
  const here = await newPage();
  await here.goto(url);
  await waitForText(here, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  assert.strictEqual(await insecureLine(here), '');
});

test('without navigator.locks a save waits for a lease left by a closed tab until it is over',
     async ({ page, url }) => {
  await page.goto(elsewhere(url));
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await setStoredRecord(page, '"t",-1\r\n');
  await quickGame(page);
  await typeName(page, 'late');
  // A tab that renewed its lease and was closed at once: the lease is its for 2.5 s more.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('vurek-lease', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('lease');
    open.onsuccess = () => {
      try {
        const transaction = open.result.transaction('lease', 'readwrite');
        transaction.objectStore('lease').put({ owner: 'a closed tab', until: Date.now() + 2500 },
                                             'record-file');
        transaction.oncomplete = () => { open.result.close(); resolve(); };
        transaction.onerror = () => reject(transaction.error);
      } catch (error) {
        reject(error);
      }
    };
    open.onerror = () => reject(open.error);
  }));
  await page.keyboard.press('Enter');
  await waitForText(page, 'УСТАНОВЛЕН НОВЫЙ РЕКОРД');
  await sleep(1500);
  assert.strictEqual(await storedRecord(page), '"t",-1\r\n', 'nothing stored while the lease holds');
  await waitForStored(page, '"late",0\r\n', 6000);
  assert.strictEqual(await row(page, 12), '');
});

test('a link opened in a tab that shows the page plays it, once the save under way is over',
     async ({ page: b, url, newPage }) => {
  await b.goto(url);
  await waitForText(b, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await setStoredRecord(b, '"t",-1\r\n');
  const holder = await newPage();
  await holder.goto(url);
  await waitForText(holder, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // B waits in its save for the lock, which the other tab holds.
  await quickGame(b);
  await holder.evaluate((name) => new Promise((granted) => {
    navigator.locks.request(name, () => new Promise((release) => {
      window.releaseTheLock = release;
      granted();
    }));
  }), kLock);
  await enterName(b, 'bbb');
  await b.evaluate(() => { window.notLoadedAgain = true; });
  // A hash that is no link changes nothing; a link waits for the save.
  await b.evaluate(() => { window.location.hash = '#nothing'; });
  const link = 'key Space 0\nidle\ntype link\nkey Enter\nidle\n';
  await b.evaluate((l) => { window.location.hash = '#script=' + encodeURIComponent(l); }, link);
  await sleep(1000);
  assert.strictEqual(await b.evaluate(() => window.notLoadedAgain), true, 'loaded during the save');
  assert.ok((await text(b)).includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'));
  await holder.evaluate(() => window.releaseTheLock());
  await waitForStored(b, '"bbb",0\r\n');
  await waitForText(b, 'кроликов,link');
  assert.strictEqual(await b.evaluate(() => window.notLoadedAgain), undefined);
  assert.match(await storageLine(b), /не сохраняются/);
});

test('a script in the address plays on a copy of the starting record, and so does the keyboard after it',
     async ({ page, url }) => {
  await page.goto(url);
  await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  // The visitor's record, which the script's game (0 rabbits) would beat.
  await setStoredRecord(page, '"t",-1\r\n');
  const script = 'key Space 0\nidle\ntype link\nkey Enter\nidle\n';
  await page.goto(url + '?link#script=' + encodeURIComponent(script));
  await waitForText(page, 'кроликов,link');
  let screen = await text(page);
  // The copy holds the starting record, which a game without a rabbit does not beat.
  assert.match(screen, /РЕКОРД: 5 /);
  assert.ok(!screen.includes('УСТАНОВЛЕН НОВЫЙ РЕКОРД'));
  assert.match(await storageLine(page), /не сохраняются.*без #script=/);
  // The keyboard plays on the same copy, once the script is done (the results' wait for a key).
  await pressUntil(page, 'Space', 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  await quickGame(page);
  await enterName(page, 'key');
  screen = await text(page);
  assert.match(screen, /РЕКОРД: 5 /);
  await sleep(300);
  assert.strictEqual(await storedRecord(page), '"t",-1\r\n');
});

// Without storage: a browser without IndexedDB, one whose IndexedDB refuses to open, and one
// whose IndexedDB never answers.
const noStorage = {
  'without IndexedDB': () => {
    Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
  },
  'with IndexedDB refusing to open': () => {
    IDBFactory.prototype.open = function () { throw new DOMException('refused', 'SecurityError'); };
  },
  'with IndexedDB never answering': () => {
    IDBFactory.prototype.open = function () { return {}; };
  },
};
for (const [name, breakStorage] of Object.entries(noStorage)) {
  test(`${name}, the page plays on a record of its own and says so`, async ({ page, url }) => {
    await page.evaluateOnNewDocument(breakStorage);
    await page.goto(url);
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ', 20000);
    assert.match(await storageLine(page), /Хранилище браузера недоступно/);
    await quickGame(page);
    await enterName(page, 'solo');
    assert.match(await text(page), /РЕКОРД: 5 /);
    await page.keyboard.press('Space');
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  });
}

test('after a first visit the page plays with the server gone; it can be installed',
     async ({ page }) => {
  const own = await serve(site);  // a server of its own, which the test stops
  const url = `http://127.0.0.1:${own.address().port}/index.html`;
  try {
    await page.goto(url);
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
    // The service worker, registered after the first frame, has cached the site and runs.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 15000 });
    const client = await page.createCDPSession();
    const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
    assert.deepStrictEqual(installabilityErrors, []);
    const manifest = await client.send('Page.getAppManifest');
    assert.deepStrictEqual(manifest.errors, []);
    const parsed = JSON.parse(manifest.data);
    assert.strictEqual(parsed.display, 'standalone');
    assert.strictEqual(parsed.theme_color, '#aaaaff');
    await own.stop();
    await page.goto(url.replace(/index\.html$/, ''));  // the site's address, as installed
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
    await page.reload();
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
    await quickGame(page);
    await enterName(page, 'off');
    assert.match(await text(page), /РЕКОРД: 5 /);
  } finally {
    await own.stop();
  }
}, { profile: true });

test('a new build\'s service worker replaces the cache of the old one', async ({ page }) => {
  // A copy of the site whose service worker then changes as a new build's would.
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'vurek-build-'));
  const copy = path.join(top, 'site');
  fs.cpSync(site, copy, { recursive: true });
  for (const suffix of ['.gz', '.br']) fs.rmSync(path.join(copy, 'sw.js' + suffix), { force: true });
  const own = await serve(copy);
  const url = `http://127.0.0.1:${own.address().port}/index.html`;
  const caches = () => page.evaluate(() => caches.keys());
  try {
    await page.goto(url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 15000 });
    const [first] = await caches();
    assert.match(first, /^vurek-[0-9a-f]{16}$/);
    const worker = path.join(copy, 'sw.js');
    fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(first, 'vurek-0123456789abcdef'));
    await page.reload();  // the browser finds the new worker, which installs and takes over
    await page.waitForFunction(async () => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === 'vurek-0123456789abcdef';
    }, { timeout: 15000, polling: 100 });
    await page.reload();
    await waitForText(page, 'НАЖМИ ЛЮБУЮ КЛАВИШУ');
  } finally {
    await own.stop();
    fs.rmSync(top, { recursive: true, force: true });
  }
});

runTests(site, tests, { args: ['--autoplay-policy=no-user-gesture-required',
                               '--host-resolver-rules=MAP vurek.test 127.0.0.1'] }).then((failed) => process.exit(failed ? 1 : 0), (error) => {
  console.error(error);
  process.exit(1);
});
