// What the page costs the whole browser: the CPU time of all of headless Chromium's processes
// (the browser's process tree, from /proc/PID/stat) as a share of one core, in a 1280 x 800
// window, on the title, in steered class-5 play, on the name entry, on the briefing's and the
// results' key waits, paused in play, and with another page brought
// to the front during play (the game's page hidden), beside reference pages
// measured in the same run: a blank page, and a worker drawing an OffscreenCanvas of 640 x 350
// at 25 frames a second (the title's rate) and at play's rate, and one drawing only the title's
// banner at 25 frames a second into a canvas of the page's size. The page's frames are counted,
// and its main-thread busy time (TaskDuration) on the title is given too. Every window is
// measured in a browser of its own, and the rounds go through every page in turn, so that the
// load of a shared machine falls on all of them alike.
// Usage: node cpu.bench.js SECONDS ROUNDS LABEL=SITE_FOLDER...
// (VUREK_CHROMIUM names the browser; puppeteer-core must be on NODE_PATH)
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('../../tests/web/serve.js');

const seconds = Number(process.argv[2] || 20);
const rounds = Number(process.argv[3] || 3);
const sites = process.argv.slice(4).map((arg) => {
  const [label, folder] = arg.includes('=') ? arg.split('=') : [path.basename(arg), arg];
  return { label, folder: path.resolve(folder) };
});
const chromium = process.env.VUREK_CHROMIUM || '/usr/lib/chromium/chromium';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ticksPerSecond = 100;  // USER_HZ

// The CPU ticks (user and system) of `root` and every process below it.
function treeTicks(root) {
  const processes = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      processes.set(Number(name), { parent: Number(fields[1]),
                                    ticks: Number(fields[11]) + Number(fields[12]) });
    } catch (error) { /* gone */ }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = processes.get(p) ? processes.get(p).parent : 0) {
      if (p === root) return true;
    }
    return false;
  };
  const ticks = new Map();
  for (const [pid, { ticks: t }] of processes) if (inTree(pid)) ticks.set(pid, t);
  return ticks;
}
// The CPU nanoseconds of every thread of the processes in `pids` (schedstat), keyed by process
// and thread, with a name: the process's kind (--type=renderer, ...; the browser has none) and
// the thread's.
function threadNanos(pids) {
  const threads = new Map();
  for (const pid of pids) {
    let kind = 'browser';
    try {
      const type = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
      if (type) kind = type[1];
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
        const nanos = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
        threads.set(`${pid}/${tid}`, { name: `${kind}: ${name}`, nanos });
      }
    } catch (error) { /* gone */ }
  }
  return threads;
}
// The share of one core the tree took while `during` ran, and that of each kind of thread
// (summed over the threads of the same name).
async function treeShare(root, during) {
  const before = treeTicks(root);
  const threadsBefore = threadNanos(before.keys());
  const started = process.hrtime.bigint();
  await during();
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  const after = treeTicks(root);
  const threadsAfter = threadNanos(after.keys());
  let spent = 0;
  for (const [pid, t] of after) spent += t - (before.get(pid) || 0);
  const threads = {};
  for (const [key, { name, nanos }] of threadsAfter) {
    const was = threadsBefore.get(key);
    threads[name] = (threads[name] || 0) + (nanos - (was ? was.nanos : 0)) / 1e9 / elapsed;
  }
  return { share: spent / ticksPerSecond / elapsed, threads };
}

async function withBrowser(body) {
  const args = ['--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
                                           defaultViewport: { width: 1280, height: 800 } });
  try {
    const [page] = await browser.pages();
    // The frames the page draws: the pictures posted to its drawing worker.
    await page.evaluateOnNewDocument(() => {
      window.benchFrames = 0;
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message) {
        if (message && (message.pixels || message.values)) window.benchFrames += 1;
        return post.apply(this, arguments);
      };
    });
    return await body(page, browser.process().pid);
  } finally {
    await browser.close();
  }
}

const textHas = (page, wanted, timeout = 20000) => page.waitForFunction(
    (w) => window.vurekText && (window.vurekText() || '').includes(w), { polling: 100, timeout }, wanted);

// The page loaded and its title ended: the briefing waits for a class.
async function toBriefing(page, base) {
  await page.goto(`${base}/index.html`);
  await textHas(page, 'НАЖМИ');
  await page.keyboard.press('Space');
  await textHas(page, 'ВАШ КЛАСС');
}

// One window of `seconds` on the page: the tree's share, the frames a second, the main-thread
// busy share.
async function window_(page, pid, during = () => sleep(seconds * 1000)) {
  await sleep(2000);  // settled
  const framesBefore = await page.evaluate(() => window.benchFrames || 0);
  const metricsBefore = await page.metrics();
  const started = process.hrtime.bigint();
  const { share, threads } = await treeShare(pid, during);
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  const metricsAfter = await page.metrics();
  const framesAfter = await page.evaluate(() => window.benchFrames || 0);
  return { share, threads, fps: (framesAfter - framesBefore) / elapsed,
           busy: (metricsAfter.TaskDuration - metricsBefore.TaskDuration) / elapsed };
}

const measures = {
  blank: () => withBrowser(async (page, pid) => {
    await page.goto('about:blank');
    return window_(page, pid);
  }),
  reference: (base, fps, how = '') => withBrowser(async (page, pid) => {
    await page.goto(`${base}/reference.html?fps=${fps}${how}`);
    return window_(page, pid);
  }),
  title: (base) => withBrowser(async (page, pid) => {
    await page.goto(`${base}/index.html`);
    await textHas(page, 'НАЖМИ');
    return window_(page, pid);
  }),
  play: (base) => withBrowser(async (page, pid) => {
    await toBriefing(page, base);
    await page.keyboard.press('Digit5');
    // Steered round a square so that the snake stays on the board.
    const result = await window_(page, pid, async () => {
      const keys = ['ArrowDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight'];
      for (let at = 0; at < seconds; ++at) {
        await sleep(1000);
        await page.keyboard.press(keys[at % 4]);
      }
    });
    result.playing = await page.evaluate(() => window.vurekEnded() === null &&
                                               (window.vurekText() || '').includes('▓▓'));
    return result;
  }),
  // Play, then another page brought to the front: the game's page hidden and without focus.
  background: (base) => withBrowser(async (page, pid) => {
    await toBriefing(page, base);
    await page.keyboard.press('Digit5');
    await sleep(1000);
    const other = await page.browserContext().newPage();
    await other.goto('about:blank');
    await other.bringToFront();
    return window_(page, pid);
  }),
  // The waits that only poll for a key: the briefing's class, the results' key (class 0 and a
  // name; the starting record is not beaten); and a pause in play.
  briefing: (base) => withBrowser(async (page, pid) => {
    await toBriefing(page, base);
    await sleep(1000);
    return window_(page, pid);
  }),
  results: (base) => withBrowser(async (page, pid) => {
    await toBriefing(page, base);
    await page.keyboard.press('Digit0');
    await textHas(page, 'Ваше имя:?');
    await page.keyboard.type('t');
    await page.keyboard.press('Enter');
    await textHas(page, 'НАБРАЛ:');
    await sleep(1000);
    return window_(page, pid);
  }),
  paused: (base) => withBrowser(async (page, pid) => {
    await toBriefing(page, base);
    await page.keyboard.press('Digit5');
    await sleep(1000);
    await page.keyboard.press('Pause');
    await sleep(1000);
    return window_(page, pid);
  }),
  name: (base) => withBrowser(async (page, pid) => {
    await toBriefing(page, base);
    await page.keyboard.press('Digit0');
    await textHas(page, 'Ваше имя:?');
    return window_(page, pid);
  }),
};

const percent = (share) => (share * 100).toFixed(2).padStart(6) + ' %';
const sorted = (values) => [...values].sort((a, b) => a - b);

(async () => {
  const servers = [await serve(__dirname)];  // the reference page
  const base = `http://127.0.0.1:${servers[0].address().port}`;
  for (const site of sites) {
    const server = await serve(site.folder);
    servers.push(server);
    site.base = `http://127.0.0.1:${server.address().port}`;
  }
  const results = {};
  const add = (key, value) => { (results[key] = results[key] || []).push(value); };
  // (VUREK_BENCH_WINDOWS, a list such as "reference25,title", measures only those.)
  const only = (process.env.VUREK_BENCH_WINDOWS || '').split(',').filter(Boolean);
  const wanted = (name) => only.length === 0 || only.includes(name);
  for (let round = 0; round < rounds; ++round) {
    if (wanted('blank')) add('blank page', await measures.blank());
    if (wanted('reference25')) add('reference, 25 frames/s', await measures.reference(base, 25));
    if (wanted('reference5')) add('reference, 5.3 frames/s', await measures.reference(base, 5.3));
    // The title's reference: the banner's area at the title's rate, on a canvas of the page's size.
    if (wanted('referenceTitle')) {
      add('reference, banner, 25 frames/s, page size',
          await measures.reference(base, 25, '&area=small&size=page'));
    }
    for (const site of sites) {
      if (wanted('title')) add(`${site.label}: title`, await measures.title(site.base));
      if (wanted('play')) {
        const play = await measures.play(site.base);
        if (!play.playing) console.log(`warning: ${site.label}: the game was no longer in play at the end`);
        add(`${site.label}: class-5 play`, play);
      }
      if (wanted('name')) add(`${site.label}: name entry`, await measures.name(site.base));
      if (wanted('briefing')) add(`${site.label}: briefing`, await measures.briefing(site.base));
      if (wanted('results')) add(`${site.label}: results' key wait`, await measures.results(site.base));
      if (wanted('paused')) add(`${site.label}: paused in play`, await measures.paused(site.base));
      if (wanted('background')) add(`${site.label}: in the background`, await measures.background(site.base));
    }
    console.error(`round ${round + 1} of ${rounds} done`);
  }
  for (const server of servers) server.close();
  console.log(`All of Chromium's processes, share of one core, 1280 x 800, ${seconds} s windows, ` +
              `${rounds} rounds (lowest / median / highest); frames a second; main-thread busy time`);
  for (const [key, values] of Object.entries(results)) {
    const shares = sorted(values.map((v) => v.share));
    const fps = sorted(values.map((v) => v.fps));
    const busy = sorted(values.map((v) => v.busy));
    const mid = Math.floor(values.length / 2);
    console.log('  ' + key.padEnd(34) + shares.map(percent).join(' /') +
                `   ${fps[mid].toFixed(1).padStart(5)} frames/s   busy ${percent(busy[mid])}`);
    // (VUREK_BENCH_THREADS=1: the median share of each kind of thread that took 0.1 % or more.)
    if (!process.env.VUREK_BENCH_THREADS) continue;
    const names = new Set(values.flatMap((v) => Object.keys(v.threads)));
    const rows = [...names].map((name) => [name, sorted(values.map((v) => v.threads[name] || 0))[mid]])
        .filter(([, share]) => share >= 0.001).sort((a, b) => b[1] - a[1]);
    for (const [name, share] of rows) console.log('      ' + name.padEnd(40) + percent(share));
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
