// The built web client stays small: the page is served from memory and loaded over a
// plain HTTP connection, often through an SSH tunnel.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';

const dist = process.env.WEB_DIST;
assert.ok(dist, 'WEB_DIST must name the build output of the web client');
const SCRIPT_LIMIT = 40 * 1024;
const TOTAL_LIMIT = 300 * 1024;

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]);
}
const gzipped = (file) => gzipSync(readFileSync(file), { level: 9 }).length;

test('one script and one style sheet, referred to by the index page', () => {
  const all = files(dist);
  const scripts = all.filter((f) => extname(f) === '.js');
  const styles = all.filter((f) => extname(f) === '.css');
  assert.equal(scripts.length, 1);
  assert.equal(styles.length, 1);
  const index = readFileSync(join(dist, 'index.html'), 'utf8');
  assert.match(index, /<title>Norvex Setup<\/title>/);
  assert.match(index, /<meta name="referrer" content="no-referrer"/);
  for (const file of [...scripts, ...styles]) assert.ok(index.includes(file.slice(dist.length)), file);
});

test('the script stays under 40 KB and everything under 300 KB gzipped', () => {
  const all = files(dist);
  const script = all.filter((f) => extname(f) === '.js').map(gzipped).reduce((a, b) => a + b, 0);
  const total = all.map(gzipped).reduce((a, b) => a + b, 0);
  console.log(`script ${script} bytes, everything ${total} bytes gzipped`);
  assert.ok(script < SCRIPT_LIMIT, `script ${script} bytes`);
  assert.ok(total < TOTAL_LIMIT, `total ${total} bytes`);
});
