// Measures the page in headless Chromium, served by a local static server:
// - the time from the start of the page's load to its first title frame;
// - the page's main-thread busy time (TaskDuration of page.metrics()) as a share of the time
//   elapsed, on the title, in class-5 play and paused in play (Pause), beside reference pages measured in the same run:
//   a blank page, a page that only wakes up every 16 ms (a timer at the pace of frames), and (when
//   a folder with sleep_loop.html is given) a page built like the game's that only sleeps, 16 ms
//   at a time (the cost of an Asyncify wake-up at every frame);
// - the size of the files as served, uncompressed.
// Further site folders are measured in the same run, one after the other, for a comparison.
// Usage: node page.bench.js SITE_FOLDER [SECONDS [SLEEP_LOOP_FOLDER [SITE_FOLDER...]]]
// (VUREK_CHROMIUM names the browser; puppeteer-core must be on NODE_PATH)
'use strict';
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('../../tests/web/serve.js');

const sites = [path.resolve(process.argv[2] || '.'),
               ...process.argv.slice(5).map((folder) => path.resolve(folder))];
const seconds = Number(process.argv[3] || 5);
const sleepLoop = process.argv[4] ? path.resolve(process.argv[4]) : null;
const chromium = process.env.VUREK_CHROMIUM || '/usr/lib/chromium/chromium';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The share of the time the page's main thread was busy while `during` ran.
async function busyShare(page, during) {
  const before = await page.metrics();
  const started = process.hrtime.bigint();
  await during();
  const after = await page.metrics();
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  return (after.TaskDuration - before.TaskDuration) / elapsed;
}

// The bytes served for a URL.
function servedBytes(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (response) => {
      let bytes = 0;
      response.on('data', (chunk) => { bytes += chunk.length; });
      response.on('end', () => resolve(bytes));
    }).on('error', reject);
  });
}

const percent = (share) => (share * 100).toFixed(2).padStart(6) + ' %';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The load, title and play figures of the page served from `site`, in `browser`.
async function measureSite(browser, fresh, site) {
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}`;

  // Load to the first title frame: performance.now() counts from the start of the load.
  const loads = [];
  for (let i = 0; i < 5; ++i) {
    const { context, page } = await fresh();
    await page.goto(`${base}/index.html`);
    await page.waitForFunction(() => window.vurekFirstFrameAt && window.vurekFirstFrameAt() !== null,
                               { polling: 10, timeout: 10000 });
    loads.push(await page.evaluate(() => window.vurekFirstFrameAt()));
    await context.close();
  }

  const busy = {};
  {
    const { context, page } = await fresh();
    await page.goto(`${base}/index.html`);
    await page.waitForFunction(() => window.vurekText && window.vurekText().includes('НАЖМИ'),
                               { polling: 50 });
    await sleep(500);
    busy.title = await busyShare(page, () => sleep(seconds * 1000));
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.vurekText().includes('ВАШ КЛАСС'), { polling: 50 });
    await page.keyboard.press('Digit5');
    await sleep(1000);
    // Steered so that the snake stays on the board however long the measurement runs.
    busy.play = await busyShare(page, async () => {
      const keys = ['ArrowDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight'];
      for (let at = 0; at < seconds; ++at) {
        await sleep(1000);
        await page.keyboard.press(keys[at % 4]);
      }
    });
    const playing = await page.evaluate(() => window.vurekEnded() === null &&
                                              window.vurekText().includes('▓▓'));
    if (!playing) console.log(`warning: ${site}: the game was no longer in play at the end`);
    // Paused in play (a build without the pause plays on), from 6 s after the key on.
    await page.keyboard.press('Pause');
    await sleep(6000);
    busy.paused = await busyShare(page, () => sleep(seconds * 1000));
    await context.close();
  }

  // Sizes as served.
  const sizes = {};
  for (const file of ['index.html', 'page.js', 'vurek.js', 'vurek.wasm']) {
    sizes[file] = await servedBytes(`${base}/${file}`);
  }
  server.close();
  return { loads, busy, sizes };
}

(async () => {
  const args = [];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  const fresh = async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 800, height: 600 });
    return { context, page };
  };

  // The reference pages.
  const busy = {};
  {
    const { context, page } = await fresh();
    await page.goto('about:blank');
    busy.blank = await busyShare(page, () => sleep(seconds * 1000));
    await page.setContent('<script>(function wake() { setTimeout(wake, 16); })();</script>');
    await sleep(500);
    busy.timer = await busyShare(page, () => sleep(seconds * 1000));
    await context.close();
  }
  if (sleepLoop) {
    const loopServer = await serve(sleepLoop);
    const { context, page } = await fresh();
    await page.goto(`http://127.0.0.1:${loopServer.address().port}/sleep_loop.html`);
    await sleep(500);
    busy.sleepLoop = await busyShare(page, () => sleep(seconds * 1000));
    await context.close();
    loopServer.close();
  }

  const measured = [];
  for (const site of sites) measured.push(await measureSite(browser, fresh, site));
  await browser.close();

  console.log(`main-thread busy time over ${seconds} s:`);
  const row = (label, share) => console.log('  ' + label.padEnd(40) + percent(share));
  row('blank page', busy.blank);
  row('page waking every 16 ms', busy.timer);
  if (sleepLoop) row('game-like page sleeping 16 ms at a time', busy.sleepLoop);
  sites.forEach((site, i) => {
    const { loads, busy, sizes } = measured[i];
    if (sites.length > 1) console.log(`${site}:`);
    row('the game\'s title', busy.title);
    row('the game in class-5 play', busy.play);
    row('the game paused in class-5 play', busy.paused);
    console.log(`  page load to the first title frame: median ${median(loads).toFixed(0)} ms, ` +
                `slowest ${Math.max(...loads).toFixed(0)} ms (${loads.length} loads)`);
    const game = sizes['vurek.js'] + sizes['vurek.wasm'];
    console.log(`  served, uncompressed: vurek.js ${sizes['vurek.js']} + vurek.wasm ` +
                `${sizes['vurek.wasm']} = ${game} bytes (${(game / 1000).toFixed(1)} kB); with ` +
                `page.js and index.html ${game + sizes['page.js'] + sizes['index.html']} bytes`);
  });
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
