// The Node peer of the first-screen figures: a plain http server on loopback that serves
// the built web client from its directory with the headers the wizard sends. Every file is
// gzipped once at start (level 9, as the embedded table is) and sent as stored; a path that
// is not a file gets the index page, the query is ignored, and each connection closes after
// its response.
// Prints "listening <port>" once ready.
//
//   node bench/web_client_peer.mjs <web-dist>
import { readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import { extname, join, relative, sep } from 'node:path';
import { gzipSync } from 'node:zlib';

const GZIP_LEVEL = 9;
const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'application/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
};

const [dist] = process.argv.slice(2);
if (!dist) {
  console.error('usage: web_client_peer.mjs <web-dist>');
  process.exit(2);
}

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]);
}

const table = new Map();
for (const file of files(dist)) {
  const path = '/' + relative(dist, file).split(sep).join('/');
  table.set(path, {
    type: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
    body: gzipSync(readFileSync(file), { level: GZIP_LEVEL }),
  });
}
const index = table.get('/index.html');

const server = http.createServer((request, response) => {
  const asset = table.get(new URL(request.url, 'http://peer').pathname) ?? index;
  response.writeHead(200, {
    'Content-Type': asset.type,
    'Content-Encoding': 'gzip',
    'Cache-Control': 'no-cache',
    'Content-Length': asset.body.length,
    Connection: 'close',
  });
  response.end(asset.body);
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`listening ${server.address().port}\n`));
