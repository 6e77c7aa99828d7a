// The project's static file server for the page, as a real site would serve it: on 127.0.0.1
// only, the files of one folder and nothing outside it, each with its type, an ETag and
// Cache-Control: no-cache (kept, but checked with the ETag before each use, since the files'
// names stay the same from one build to the next), and FILE.br or FILE.gz in its place where
// the browser takes that encoding and the folder has it (tools/web.sh writes them).
//   node serve.js SITE_FOLDER [PORT]    serves until stopped (PORT 0 or none: a free one)
//   require('./serve.js').serve(folder) resolves to the listening http.Server; its
//                                       bytesSent() counts what was sent, headers included
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.json': 'application/json',
  '.css': 'text/css; charset=utf-8',
};
const encodings = [{ name: 'br', suffix: '.br' }, { name: 'gzip', suffix: '.gz' }];

// The encodings the request takes (Accept-Encoding), those with q=0 left out.
function accepted(request) {
  const taken = new Set();
  for (const part of String(request.headers['accept-encoding'] || '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) taken.add(name);
  }
  return taken;
}

// The ETag of a file's bytes, kept while its size and time stay the same.
const tags = new Map();
function etagOf(file, status) {
  const known = tags.get(file);
  if (known && known.size === status.size && known.mtimeMs === status.mtimeMs) return known.tag;
  const digest = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('base64url');
  const tag = `"${digest.slice(0, 27)}"`;
  tags.set(file, { size: status.size, mtimeMs: status.mtimeMs, tag });
  return tag;
}

// The regular file the request names inside `root` (its real path), or null.
function fileFor(root, request) {
  let name;
  try {
    name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  } catch (error) {
    return null;
  }
  if (name.includes('\0')) return null;
  if (name.endsWith('/')) name += 'index.html';
  const file = path.resolve(root, '.' + path.posix.normalize('/' + name));
  try {
    const real = fs.realpathSync(file);
    if (!real.startsWith(root + path.sep) || !fs.statSync(real).isFile()) return null;
    return real;
  } catch (error) {
    return null;
  }
}

function handle(root, request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { Allow: 'GET, HEAD', 'Content-Length': 0 });
    response.end();
    return;
  }
  const file = fileFor(root, request);
  if (!file) {
    response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end('not found\n');
    return;
  }
  // The compressed form where there is one and the browser takes it.
  // (A compressed file older than the file itself is left over from an earlier build.)
  const taken = accepted(request);
  const original = fs.statSync(file);
  let sent = file;
  let encoding = null;
  for (const { name, suffix } of encodings) {
    if (!taken.has(name)) continue;
    let compressed;
    try {
      compressed = fs.statSync(file + suffix);
    } catch (error) {
      continue;
    }
    // (Compared by whole seconds: some compressors copy the time only to the second.)
    if (compressed.isFile() && Math.floor(compressed.mtimeMs / 1000) >= Math.floor(original.mtimeMs / 1000)) {
      sent = file + suffix;
      encoding = name;
      break;
    }
  }
  const status = fs.statSync(sent);
  const headers = {
    'Content-Type': types[path.extname(file)] || 'application/octet-stream',
    'Cache-Control': 'no-cache',
    ETag: etagOf(sent, status),
    Vary: 'Accept-Encoding',
    'X-Content-Type-Options': 'nosniff',
  };
  if (encoding) headers['Content-Encoding'] = encoding;
  const wanted = request.headers['if-none-match'];
  if (wanted && wanted.split(',').map((tag) => tag.trim().replace(/^W\//, '')).includes(headers.ETag)) {
    response.writeHead(304, headers);
    response.end();
    return;
  }
  headers['Content-Length'] = status.size;
  response.writeHead(200, headers);
  if (request.method === 'HEAD') {
    response.end();
    return;
  }
  // (A file removed meanwhile ends the response cut short, not the server.)
  fs.createReadStream(sent).on('error', () => response.destroy()).pipe(response);
}

// Serves the files of `site` on 127.0.0.1:`port` (0: a free port); resolves to the server.
function serve(site, port = 0) {
  const root = fs.realpathSync(path.resolve(site));
  const sockets = new Set();
  let sentBefore = 0;  // by the connections already closed
  const server = http.createServer((request, response) => handle(root, request, response));
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => {
      sentBefore += socket.bytesWritten;
      sockets.delete(socket);
    });
  });
  server.bytesSent = () => [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, sentBefore);
  // Stops at once, open connections and all (as a server that went away).
  server.stop = () => new Promise((resolve) => {
    server.close(() => resolve());
    for (const socket of sockets) socket.destroy();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { serve };

if (require.main === module) {
  const [site, port] = process.argv.slice(2);
  if (!site) {
    console.error('usage: node serve.js SITE_FOLDER [PORT]');
    process.exit(2);
  }
  serve(site, Number(port || 0)).then((server) => {
    console.log(`Serving ${path.resolve(site)} on http://127.0.0.1:${server.address().port}/`);
  }, (error) => {
    if (error.code === 'EADDRINUSE') {
      // tools/web.sh serve takes its port from VUREK_PORT.
      console.error(`serve.js: port ${port} of 127.0.0.1 is in use by another program: ` +
                    'choose another port, with VUREK_PORT=N for tools/web.sh serve (0: any free one)');
    } else {
      console.error(`serve.js: ${error.message}`);
    }
    process.exit(1);
  });
}
