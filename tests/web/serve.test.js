// The project's file server (serve.js) on a folder of its own: compressed forms by what the
// browser takes, types, ETags, and nothing served from outside the folder.
// Usage: node serve.test.js
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawn } = require('child_process');
const { serve } = require('./serve.js');

// A raw request: the path goes out exactly as given (no normalising by a URL parser).
function get(port, target, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: target, method, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
    request.end();
  });
}

(async () => {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'vurek-serve-'));
  const site = path.join(top, 'site');
  fs.mkdirSync(path.join(site, 'inner'), { recursive: true });
  const script = 'console.log("вурек");\n'.repeat(50);
  fs.writeFileSync(path.join(site, 'page.js'), script);
  fs.writeFileSync(path.join(site, 'page.js.gz'), zlib.gzipSync(script));
  fs.writeFileSync(path.join(site, 'page.js.br'), zlib.brotliCompressSync(script));
  fs.writeFileSync(path.join(site, 'index.html'), '<!DOCTYPE html>');
  fs.writeFileSync(path.join(site, 'game.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d]));
  fs.writeFileSync(path.join(site, 'manifest.webmanifest'), '{}');
  fs.writeFileSync(path.join(site, 'old.js'), 'new');
  fs.writeFileSync(path.join(site, 'old.js.gz'), zlib.gzipSync('old'));
  const past = new Date(Date.now() - 60000);
  fs.utimesSync(path.join(site, 'old.js.gz'), past, past);  // left over from an earlier build
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret');
  fs.symlinkSync(path.join(top, 'secret.txt'), path.join(site, 'link.txt'));

  const server = await serve(site);
  const { address, port } = server.address();
  let failed = 0;
  const check = async (name, body) => {
    try {
      await body();
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL - ${name}\n${error.stack}`);
    }
  };
  try {
    await check('bound to 127.0.0.1', () => assert.strictEqual(address, '127.0.0.1'));

    // What the browser takes: the encoding sent, and the body as it comes.
    const encodings = [
      ['gzip, deflate, br', 'br', zlib.brotliDecompressSync],
      ['gzip, deflate', 'gzip', zlib.gunzipSync],
      ['br;q=0, gzip', 'gzip', zlib.gunzipSync],
      ['gzip;q=0', undefined, (body) => body],
      ['', undefined, (body) => body],
    ];
    for (const [accept, encoding, decode] of encodings) {
      await check(`Accept-Encoding "${accept}" gets ${encoding || 'the file itself'}`, async () => {
        const response = await get(port, '/page.js', { 'Accept-Encoding': accept });
        assert.strictEqual(response.status, 200);
        assert.strictEqual(response.headers['content-encoding'], encoding);
        assert.strictEqual(response.headers['content-type'], 'text/javascript; charset=utf-8');
        assert.strictEqual(response.headers.vary, 'Accept-Encoding');
        assert.strictEqual(Number(response.headers['content-length']), response.body.length);
        assert.strictEqual(decode(response.body).toString(), script);
      });
    }
    await check('a compressed file older than its file is not sent', async () => {
      const response = await get(port, '/old.js', { 'Accept-Encoding': 'gzip' });
      assert.strictEqual(response.headers['content-encoding'], undefined);
      assert.strictEqual(response.body.toString(), 'new');
    });

    const types = [['/', 'text/html; charset=utf-8'], ['/index.html', 'text/html; charset=utf-8'],
                   ['/game.wasm', 'application/wasm'],
                   ['/manifest.webmanifest', 'application/manifest+json']];
    for (const [target, type] of types) {
      await check(`${target} is ${type}`, async () => {
        const response = await get(port, target);
        assert.strictEqual(response.status, 200);
        assert.strictEqual(response.headers['content-type'], type);
      });
    }

    await check('an ETag that matches gets 304, for each encoding its own', async () => {
      const plain = await get(port, '/page.js');
      const gzip = await get(port, '/page.js', { 'Accept-Encoding': 'gzip' });
      assert.strictEqual(plain.headers['cache-control'], 'no-cache');
      assert.match(plain.headers.etag, /^"[^"]+"$/);
      assert.notStrictEqual(plain.headers.etag, gzip.headers.etag);
      const again = await get(port, '/page.js', { 'If-None-Match': plain.headers.etag });
      assert.strictEqual(again.status, 304);
      assert.strictEqual(again.body.length, 0);
      const other = await get(port, '/page.js', { 'If-None-Match': gzip.headers.etag });
      assert.strictEqual(other.status, 200);
    });

    // Nothing outside the folder, however the path is written; no folders, no other methods.
    const refused = [['/../secret.txt', 404], ['/%2e%2e/secret.txt', 404],
                     ['/inner/..%2f..%2fsecret.txt', 404], ['/link.txt', 404], ['/inner', 404],
                     ['/inner/', 404], ['/missing.js', 404], ['/%00', 404], ['/%E0%A4%A', 404]];
    for (const [target, status] of refused) {
      await check(`${target} is refused`, async () => {
        const response = await get(port, target);
        assert.strictEqual(response.status, status);
        assert.ok(!response.body.toString().includes('secret'));
      });
    }
    await check('POST is refused', async () => {
      assert.strictEqual((await get(port, '/page.js', {}, 'POST')).status, 405);
    });
    await check('HEAD gives the headers only', async () => {
      const response = await get(port, '/page.js', {}, 'HEAD');
      assert.strictEqual(response.status, 200);
      assert.strictEqual(Number(response.headers['content-length']), Buffer.byteLength(script));
      assert.strictEqual(response.body.length, 0);
    });
    // A second server on the same port says so, names the way to choose another, and fails.
    await check('a port in use is refused in words', async () => {
      const run = await new Promise((resolve) => {
        const child = spawn(
          process.execPath, [path.join(__dirname, 'serve.js'), site, String(port)]);
        let stderr = '';
        child.stderr.on('data', (chunk) => { stderr += chunk; });
        child.on('exit', (status) => resolve({ status, stderr }));
      });
      assert.strictEqual(run.status, 1);
      assert.match(run.stderr, /in use/);
      assert.match(run.stderr, /VUREK_PORT/);
    });
  } finally {
    await server.stop();
    fs.rmSync(top, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
