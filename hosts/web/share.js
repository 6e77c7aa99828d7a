// Runs as links: after a game the page offers «Поделиться», which gives a link (the page's address
// and #game=, the run packed with deflate in base64url, as `vurek --link` writes it) to the
// system's share sheet or the clipboard; a page opened at such a link replays the run at the real
// pace, on a copy of the page's files (nothing is read from or written to its storage), says that
// it is a replay, and at its end shows «проверено» with each game's result, or where it diverged.
// The game records the run into a file of its file system as it goes (vurek_recording, page.cpp).
// The page keeps its runs too, and lists them under «Мои игры».
'use strict';
window.vurekShare = (function () {
  const kMark = '#game=';
  const kLongestLink = 64 * 1024;
  const kLongestRecording = 16 * 1024 * 1024;
  let replay = null;  // the recording replayed from the address, while it plays
  let sharedGames = 0;

  // The lines a link carries: no comments, blank or progress lines, of the checks only the last.
  function linkedLines(text) {
    const lines = text.split('\n').map((line) => line.replace(/\r$/, ''))
        .filter((line) => { const word = line.trim().split(/\s/)[0]; return word && word[0] !== '#' && word !== 'progress'; });
    let lastCheck = -1;
    lines.forEach((line, at) => { if (line.trim().startsWith('check ')) lastCheck = at; });
    return lines.filter((line, at) => !line.trim().startsWith('check ') || at === lastCheck)
        .map((line) => line + '\n').join('');
  }

  function base64url(bytes) {
    let binary = '';
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  async function pipe(bytes, stream, most) {
    const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
    const chunks = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > most) {
        reader.cancel().catch(() => {});
        throw new Error('the link unpacks to more than ' + (most >> 20) + ' MB');
      }
      chunks.push(value);
    }
    const whole = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) { whole.set(chunk, at); at += chunk.length; }
    return whole;
  }

  // The link of a recording's text.
  async function linkOf(text) {
    const packed = await pipe(new TextEncoder().encode(linkedLines(text)),
                              new CompressionStream('deflate-raw'), Infinity);
    return kMark + base64url(packed);
  }

  // The recording a link's text (from #game= on) carries; throws with the reason.
  async function recordingOf(link) {
    if (link.length > kLongestLink) throw new Error('the link is over 64 kB');
    let digits = link.slice(kMark.length).replace(/=+$/, '');
    if (!/^[A-Za-z0-9_-]*$/.test(digits)) throw new Error('the link is not base64url');
    if (digits.length === 0) throw new Error('the link is empty');
    if (digits.length % 4 === 1) throw new Error('the link is cut short');
    let binary;
    try {
      binary = atob(digits.replace(/-/g, '+').replace(/_/g, '/'));
    } catch (error) {
      throw new Error('the link is not base64url');
    }
    const packed = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const zlibForm = packed.length >= 2 && (packed[0] & 0x0f) === 8 && (packed[0] >> 4) <= 7 &&
                     ((packed[0] << 8) | packed[1]) % 31 === 0;
    let bytes;
    try {
      bytes = await pipe(packed, new DecompressionStream(zlibForm ? 'deflate' : 'deflate-raw'),
                         kLongestRecording);
    } catch (error) {
      if (/unpacks to more/.test(error.message)) throw error;
      throw new Error('the link does not unpack (its data is damaged or cut short)');
    }
    const text = new TextDecoder('utf-8', { fatal: false }).decode(bytes);
    if (!text.startsWith('head ') || text.includes('\0')) {
      throw new Error('the link holds no recording');
    }
    return text;
  }

  function line(text, kind) {
    const box = document.getElementById('replay-line');
    box.textContent = text;
    box.dataset.kind = kind;
    box.hidden = false;
  }

  // The games' results in a recording, in words.
  function resultsOf(text) {
    const words = [];
    for (const match of text.matchAll(/^result (\d+) class=(\d+) rabbits=(\S+) record=(\w+) state=\S+ name=(.*)$/gm)) {
      const record = { stored: ', новый рекорд', refused: ', рекорд не записан (уже был лучше)', no: '' }[match[4]] || '';
      words.push('игра ' + match[1] + ': класс ' + match[2] + ', кроликов ' + match[3] +
                 ', имя «' + match[5] + '»' + record);
    }
    return words;
  }

  // The recording in the address (#game=), or '' when there is none; null when it does not
  // decode (the page says why and plays a game of its own on a copy of its files).
  async function recordingInAddress() {
    const hash = window.location.hash;
    if (!hash.startsWith(kMark)) return '';
    try {
      replay = await recordingOf(hash);
      line('Повтор игры из ссылки', 'replay');
      return replay;
    } catch (error) {
      console.warn('vurek: the link in the address: ' + error.message);
      line('Ссылка на игру повреждена: ' + error.message, 'bad');
      return null;
    }
  }

  // The replay held to its end: every game's result as recorded.
  function replayEnded() {
    if (replay === null) return;
    const results = resultsOf(replay);
    line('проверено' + (results.length ? ': ' + results.join('; ') : ''), 'verified');
    replay = null;
  }

  // A line the game wrote to the console: a divergence stops the replay.
  function consoleLine(text) {
    if (replay === null) return;
    const diverged = /diverged at (checkpoint \d+ in game \d+: .*?)(; the replay stops)?$/.exec(text);
    if (diverged) {
      line('Повтор разошёлся с записью: ' + diverged[1], 'diverged');
      replay = null;
    }
  }

  function recordedText() {
    try {
      return new TextDecoder().decode(Module.FS.readFile(Module.UTF8ToString(Module._vurek_recording())));
    } catch (error) {
      return '';
    }
  }

  // --- The games kept in the browser: the last kKeptRuns runs and the newest that stored a
  // record (the record's run), each as its link, in a database of their own (the record file's
  // storage is not touched). A replay from the address is not kept.
  const kRunsDatabase = 'vurek-runs';
  const kKeptRuns = 20;
  const runId = new Date().toISOString() + '-' + Math.random().toString(36).slice(2, 8);
  const keeping = !/^#(game|script)=/.test(window.location.hash) &&
                  typeof indexedDB !== 'undefined' && indexedDB;

  function request(r) {
    return new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  }
  function runsDatabase() {
    const open = indexedDB.open(kRunsDatabase, 1);
    open.onupgradeneeded = () => open.result.createObjectStore('runs', { keyPath: 'id' });
    return request(open);
  }
  async function keptRuns() {
    const db = await runsDatabase();
    try {
      return await request(db.transaction('runs').objectStore('runs').getAll());
    } finally {
      db.close();
    }
  }
  // (`id`: a run cut short that the player chose not to go on with, kept under its own.)
  async function keepRun(text, id = runId) {
    const run = { id, when: Date.now(), link: await linkOf(text), results: resultsOf(text),
                  stored: /^result \d+ .* record=stored /m.test(text) };
    const db = await runsDatabase();
    try {
      const store = db.transaction('runs', 'readwrite').objectStore('runs');
      await request(store.put(run));
      const runs = (await request(store.getAll())).sort((a, b) => (a.id < b.id ? -1 : 1));
      const record = runs.filter((r) => r.stored).pop();
      const kept = new Set(runs.slice(-kKeptRuns).map((r) => r.id));
      if (record) kept.add(record.id);
      for (const r of runs) if (!kept.has(r.id)) await request(store.delete(r.id));
    } finally {
      db.close();
    }
    document.getElementById('runs-button').hidden = false;
  }
  async function showRuns() {
    const list = document.getElementById('runs-list');
    const here = window.location.href.replace(/#.*$/, '');
    list.replaceChildren(...(await keptRuns()).reverse().map((run) => {
      const item = document.createElement('li');
      const link = document.createElement('a');
      link.href = here + run.link;
      link.textContent = 'повтор';
      item.append(new Date(run.when).toLocaleString('ru-RU') + ' — ' +
                  (run.results.join('; ') || 'без конца игры') + ' ', link);
      return item;
    }));
    document.getElementById('runs').hidden = false;
  }
  if (keeping) {
    keptRuns().then((runs) => { if (runs.length) document.getElementById('runs-button').hidden = false; },
                    (error) => console.warn('vurek: no kept games:', error));
  }
  document.getElementById('runs-button').addEventListener('click', () => {
    showRuns().catch((error) => console.warn('vurek: cannot list the kept games:', error));
  });
  document.getElementById('runs-close').addEventListener('click', () => {
    document.getElementById('runs').hidden = true;
  });

  // The game waits for something: once a game has ended, the button is offered, and the run
  // is kept as it stands.
  function waitingChanged() {
    const text = recordedText();
    const games = (text.match(/^result /gm) || []).length;
    if (games > sharedGames) {
      sharedGames = games;
      document.getElementById('share-button').hidden = false;
      if (keeping) keepRun(text).catch((error) => console.warn('vurek: the game is not kept:', error));
    }
  }

  async function share() {
    const text = recordedText();
    if (!text) return;
    const address = window.location.href.replace(/#.*$/, '') + await linkOf(text);
    window.vurekSharedLink = address;
    if (navigator.share) {
      try {
        await navigator.share({ title: 'вурек', url: address });
        return;
      } catch (error) {
        if (error.name === 'AbortError') return;
      }
    }
    try {
      await navigator.clipboard.writeText(address);
      line('Ссылка на игру скопирована (' + address.length + ' байт)', 'shared');
    } catch (error) {
      console.warn('vurek: cannot copy the link:', error);
      window.prompt('Ссылка на игру:', address);
    }
  }

  document.getElementById('share-button').addEventListener('click', share);

  return { recordingInAddress, replayEnded, consoleLine, waitingChanged, linkOf, recordingOf,
           recordedText, keptRuns, keepRun };
})();
