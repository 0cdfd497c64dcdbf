// The asset table generator, run as the build runs it, on small client directories.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { test, after } from 'node:test';
import assert from 'node:assert/strict';

const TOOLS_DIR = dirname(fileURLToPath(import.meta.url));
const GENERATOR = join(TOOLS_DIR, 'generate-assets.mjs');
const SOURCE_DIR = join(TOOLS_DIR, '..', '..');
const scratch = mkdtempSync(join(tmpdir(), 'asset-generator-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// The client's files as the web build lays them out, written in the order given.
const CLIENT = [
  ['assets/index-gGJ4rXgh.js', 'console.log("script");\n'],
  ['assets/index-BAnc3tDy.css', 'body { color: #123; }\n'],
  ['assets/pelko-BETMxlPe.png', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 255])],
  ['assets/flUhRq6tzZclQEJ-Vdg-IuiaDsNcIhQ8tQ-D-x-0Q06.woff2', Buffer.from('wOF2 font')],
  ['assets/flUhRq6tzZclQEJ-Vdg-IuiaDsNa-Dr0goTwe.woff', Buffer.from('wOFF font')],
  ['index.html', '<!doctype html><script src="/assets/index-gGJ4rXgh.js"></script>\n'],
  ['assets/norvex-logo-BdrBbpli.svg', '<svg xmlns="http://www.w3.org/2000/svg"/>\n'],
];

const EXPECTED_ROWS = [
  ['/index.html', 'text/html; charset=utf-8'],
  ['/assets/norvex-logo-BdrBbpli.svg', 'image/svg+xml'],
  ['/assets/pelko-BETMxlPe.png', 'image/png'],
  ['/assets/flUhRq6tzZclQEJ-Vdg-IuiaDsNa-Dr0goTwe.woff', 'font/woff'],
  ['/assets/flUhRq6tzZclQEJ-Vdg-IuiaDsNcIhQ8tQ-D-x-0Q06.woff2', 'font/woff2'],
  ['/assets/index-BAnc3tDy.css', 'text/css'],
  ['/assets/index-gGJ4rXgh.js', 'application/javascript'],
];

let dirCount = 0;
function writeClient(files, mtime) {
  const dir = join(scratch, `client${dirCount++}`);
  mkdirSync(dir, { recursive: true });
  for (const [name, content] of files) {
    mkdirSync(dirname(join(dir, name)), { recursive: true });
    writeFileSync(join(dir, name), content);
    utimesSync(join(dir, name), mtime, mtime);
  }
  return dir;
}

function generate(dir) {
  return readFileSync(generateFile(dir), 'utf8');
}

function generateFile(dir) {
  const out = join(scratch, `table${dirCount++}.cpp`);
  execFileSync(process.execPath, [GENERATOR, dir, out]);
  return out;
}

// Compiles a generated table against the program's own header.
function compiles(file) {
  execFileSync('c++', ['-std=c++20', '-fsyntax-only', '-Wall', '-Werror', '-I', SOURCE_DIR, file],
    { stdio: ['ignore', 'ignore', 'inherit'] });
}

function unescapeCpp(literal) {
  return literal.replace(/\\([0-7]{3}|.)/g, (_, e) =>
    e.length === 3 ? String.fromCharCode(parseInt(e, 8)) : e);
}

// The rows of a generated table: path, content type and the bytes of its array.
function rowsOf(source) {
  const arrays = new Map();
  for (const m of source.matchAll(/constexpr unsigned char (kAsset\d+)\[\] = \{([^}]*)\};/g)) {
    arrays.set(m[1], Buffer.from(m[2].split(',').map((s) => s.trim()).filter(Boolean).map(Number)));
  }
  const rows = [];
  const row = /\{("(?:[^"\\]|\\.)*"), (kAsset\d+), sizeof \2, ("(?:[^"\\]|\\.)*")\}/g;
  for (const m of source.matchAll(row)) {
    rows.push({
      path: unescapeCpp(m[1].slice(1, -1)),
      contentType: unescapeCpp(m[3].slice(1, -1)),
      bytes: arrays.get(m[2]),
    });
  }
  return rows;
}

test('rows come in the fixed table order with their content types', () => {
  const rows = rowsOf(generate(writeClient(CLIENT, new Date('2020-01-01'))));
  assert.deepEqual(rows.map((r) => [r.path, r.contentType]), EXPECTED_ROWS);
});

test('every row holds gzip bytes that decompress to its file', () => {
  const rows = rowsOf(generate(writeClient(CLIENT, new Date('2020-01-01'))));
  const byPath = new Map(CLIENT.map(([name, content]) => ['/' + name, Buffer.from(content)]));
  for (const row of rows) {
    assert.equal(row.bytes[0], 0x1f, row.path);
    assert.equal(row.bytes[1], 0x8b, row.path);
    assert.deepEqual(gunzipSync(row.bytes), byPath.get(row.path), row.path);
  }
});

test('the output depends only on names and contents', () => {
  const first = generate(writeClient(CLIENT, new Date('2020-01-01')));
  const reordered = generate(writeClient([...CLIENT].reverse(), new Date('2024-06-30')));
  assert.equal(reordered, first);
  const changed = CLIENT.map(([n, c]) => [n, n === 'index.html' ? c + ' ' : c]);
  assert.notEqual(generate(writeClient(changed, new Date('2020-01-01'))), first);
});

test('paths are written as valid C++ string literals', () => {
  const rows = rowsOf(generate(writeClient([
    ['index.html', 'x'],
    ['odd "name"\\ä.txt', 'y'],
  ], new Date('2020-01-01'))));
  assert.deepEqual(rows.map((r) => r.path), [
    '/index.html',
    '/' + Buffer.from('odd "name"\\ä.txt').toString('latin1'),
  ]);
  assert.equal(rows[1].contentType, 'text/plain; charset=utf-8');
});

test('the generated tables compile, also an empty one', () => {
  compiles(generateFile(writeClient(CLIENT, new Date('2020-01-01'))));
  const empty = generateFile(writeClient([], new Date('2020-01-01')));
  assert.match(readFileSync(empty, 'utf8'), /EmbeddedAssets\(kAssets, 0\)/);
  compiles(empty);
});
