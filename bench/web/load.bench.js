// A first visit to the page over a slow link, in headless Chromium, for each site folder given
// (side by side in the same run, taking turns): the time from the start of the load to the
// first title frame with the link at 1.6 Mbit/s each way and 150 ms of round trip
// (Network.emulateNetworkConditions), and the bytes the server sent for the whole visit
// (headers included; the service worker's install too, where the site has one), each visit in
// a fresh browser context (an empty HTTP cache) against a fresh server.
// Usage: node load.bench.js RUNS SITE_FOLDER...   (VUREK_CHROMIUM names the browser;
// puppeteer-core must be on NODE_PATH)
'use strict';
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('../../tests/web/serve.js');

const runs = Number(process.argv[2] || 5);
const sites = process.argv.slice(3).map((folder) => path.resolve(folder));
const chromium = process.env.VUREK_CHROMIUM || '/usr/lib/chromium/chromium';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function visit(browser, site) {
  const server = await serve(site);
  const encodings = new Set();
  server.on('request', (request) => encodings.add(String(request.headers['accept-encoding'])));
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport({ width: 800, height: 600 });
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    await client.send('Network.emulateNetworkConditions', {
      offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8,
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => window.vurekFirstFrameAt && window.vurekFirstFrameAt() !== null,
                               { polling: 10, timeout: 30000 });
    const firstFrame = await page.evaluate(() => window.vurekFirstFrameAt());
    // The rest of the visit: the service worker's install, where there is one.
    const installed = await page.evaluate(() => new Promise((resolve) => {
      if (!navigator.serviceWorker) return resolve(false);
      const until = Date.now() + 15000;
      (function poll() {
        if (navigator.serviceWorker.controller) return resolve(true);
        if (Date.now() > until) return resolve(false);
        setTimeout(poll, 50);
      })();
    }));
    await sleep(1000);
    return { firstFrame, bytes: server.bytesSent(), installed, encodings: [...encodings] };
  } finally {
    await context.close();
    await server.stop();
  }
}

(async () => {
  const args = [];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  const results = sites.map(() => []);
  for (let run = 0; run < runs; ++run) {
    for (const [i, site] of sites.entries()) results[i].push(await visit(browser, site));
  }
  await browser.close();
  console.log(`first visit at 1.6 Mbit/s and 150 ms round trip, ${runs} visits each:`);
  for (const [i, site] of sites.entries()) {
    const frames = results[i].map((r) => r.firstFrame);
    const bytes = results[i].map((r) => r.bytes);
    const installed = results[i].filter((r) => r.installed).length;
    console.log(`  ${site}`);
    console.log(`    first frame: median ${median(frames).toFixed(0)} ms, slowest ` +
                `${Math.max(...frames).toFixed(0)} ms`);
    console.log(`    bytes sent for the visit: median ${median(bytes)} (${(median(bytes) / 1000).toFixed(1)} kB), ` +
                `most ${Math.max(...bytes)}; service worker installed in ${installed} of ${runs}`);
    console.log(`    Accept-Encoding: ${[...new Set(results[i].flatMap((r) => r.encodings))].join(' | ')}`);
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
