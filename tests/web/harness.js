// What the browser tests of the page share: the served site, headless Chromium, a fresh browser
// context for each test (its own storage and service workers), and the page's errors.
// (VUREK_CHROMIUM names the browser; puppeteer-core must be on NODE_PATH.)
'use strict';
const assert = require('assert');
const puppeteer = require('puppeteer-core');
const { serve } = require('./serve.js');

const chromium = process.env.VUREK_CHROMIUM || '/usr/lib/chromium/chromium';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function text(page) {
  return page.evaluate(() => window.vurekText());
}
async function waitForText(page, wanted, timeout = 15000) {
  await page.waitForFunction((w) => window.vurekText && window.vurekText() !== null &&
                                    window.vurekText().includes(w),
                             { timeout, polling: 50 }, wanted);
}

// Collects the errors a page reports (uncaught exceptions and console.error).
function watchErrors(page, errors) {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
}

// Runs each test { name, body, profile } on a page of its own; body({ page, context, url, site,
// newPage, errors }) where newPage() opens another tab of the same context, watched for errors
// too, and errors holds what they reported (a test takes out those it expects).
// A test runs in an incognito context of its own, or with `profile` in the browser's own
// (which, unlike those, can install a site: give such a test a server of its own, and so an
// origin of its own). Resolves to the number of tests that failed.
async function runTests(site, tests, { args = ['--autoplay-policy=no-user-gesture-required'] } = {}) {
  const server = await serve(site);
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const launchArgs = [...args];
  if (process.getuid && process.getuid() === 0) launchArgs.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: launchArgs });
  let failed = 0;
  try {
    // (VUREK_TEST_FILTER, when set, runs only the tests whose name contains it.)
    const only = process.env.VUREK_TEST_FILTER || '';
    for (const { name, body, profile } of tests.filter((t) => t.name.includes(only))) {
      const context = profile ? browser.defaultBrowserContext() : await browser.createBrowserContext();
      const errors = [];
      const pages = [];
      const newPage = async () => {
        const page = await context.newPage();
        await page.setViewport({ width: 800, height: 600 });
        watchErrors(page, errors);
        pages.push(page);
        return page;
      };
      const page = await newPage();
      try {
        await body({ page, context, url, site, newPage, errors });
        assert.deepStrictEqual(errors, [], 'errors on the page');
        console.log(`ok - ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL - ${name}\n${error.stack}`);
        for (const [i, shown] of pages.entries()) {
          try {
            console.log(`screen of tab ${i + 1}:\n` + await text(shown));
          } catch (ignored) { /* the page is gone */ }
        }
      }
      if (profile) {
        for (const shown of pages) await shown.close();
      } else {
        await context.close();
      }
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  return failed;
}

// The record file as the browser's storage holds it (read from IndexedDB itself), or null.
function storedRecord(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/save');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve(null);
        return;
      }
      const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get('/save/vurek.ini');
      get.onsuccess = () => {
        db.close();
        resolve(get.result ? new TextDecoder('ibm866').decode(get.result.contents) : null);
      };
      get.onerror = () => reject(get.error);
    };
  }));
}

module.exports = { runTests, sleep, storedRecord, text, waitForText };
