// The browser launcher of the real norvex-setup: under --dry it still really starts the
// first launcher on PATH, with a private page that leads the browser to the printed URL,
// and says how to open the page by hand when there is none.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { closeProgram, connect, freePort } from './session_harness.mjs';
import { launchBrowser } from './browser_harness.mjs';

const binary = process.env.NORVEX_SETUP;
assert.ok(binary, 'NORVEX_SETUP must be set');
// How often the test looks again for what the launcher process leaves behind.
const POLL_MS = 50;

// Starts norvex-setup --dry with the browser launcher and the given PATH; resolves with
// the printed URL once the server listens.
async function startWithLauncher(path) {
  const port = await freePort();
  const child = spawn(binary, ['--dry', '--port', String(port)], {
    env: { PATH: path, LANG: 'C.UTF-8' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const out = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (d) => { out.stdout += d; });
  child.stderr.setEncoding('utf8').on('data', (d) => { out.stderr += d; });
  const until = async (check) => { while (!check()) await sleep(POLL_MS); };
  await until(() => out.stdout.includes(`listening on http://127.0.0.1:${port}/`));
  const url = out.stdout.match(/Open this URL in your browser: (\S+)\n/)[1];
  const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  // Stops the program the way a browser does, so that it cleans up after itself.
  const close = async () => {
    const { origin, search } = new URL(url);
    await closeProgram(await connect({ wsUrl: `${origin.replace('http', 'ws')}/ws${search}`, origin }));
    return exited;
  };
  return { child, out, url, until, close };
}

function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'browser-launch-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('with no launcher on PATH the URL is shown for opening by hand', async (t) => {
  const dir = scratch(t);
  const { child, out, url, until, close } = await startWithLauncher(dir);
  t.after(() => child.kill());
  await until(() => out.stderr.includes('Open this URL manually'));
  await until(() => out.stderr.endsWith('\n'));
  assert.equal(out.stderr, `Could not open browser automatically.\nOpen this URL manually: ${url}\n`);
  assert.equal(await close(), 0);
});

test('a dry run starts the launcher with a private page that leads the browser to the URL', async (t) => {
  const dir = scratch(t);
  const record = join(dir, 'opened');
  // xdg-open fails, so the launcher goes on to sensible-browser; open is absent.
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\nprintf 'xdg-open %s %s\\n' "$#" "$1" >> '${record}'\nexit 1\n`);
  writeFileSync(join(dir, 'sensible-browser'), `#!/bin/sh\nprintf 'sensible-browser %s %s\\n' "$#" "$1" >> '${record}'\n`);
  chmodSync(join(dir, 'xdg-open'), 0o755);
  chmodSync(join(dir, 'sensible-browser'), 0o755);
  const { child, out, url, until, close } = await startWithLauncher(dir);
  t.after(() => child.kill());
  await until(() => existsSync(record) && readFileSync(record, 'utf8').split('\n').length === 3);
  const [, page] = readFileSync(record, 'utf8').match(/^xdg-open 1 (\S+)\n/);
  assert.equal(readFileSync(record, 'utf8'), `xdg-open 1 ${page}\nsensible-browser 1 ${page}\n`);
  assert.match(page, /^file:\/\/\/tmp\/norvex-setup-[A-Za-z0-9]{6}\/setup\.html$/);
  const file = new URL(page).pathname;
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.equal(statSync(dirname(file)).mode & 0o777, 0o700);

  const browser = await launchBrowser();
  t.after(() => browser.close());
  const tab = await browser.newPage();
  await tab.goto(page);
  await tab.waitForURL(url);
  await tab.locator('h1').waitFor();

  assert.equal(await close(), 0);
  assert.equal(existsSync(dirname(file)), false, 'the page outlived the server');
  assert.equal(out.stderr, '');
});

test('a signal that stops the server removes the page as well', async (t) => {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    const dir = scratch(t);
    const record = join(dir, 'opened');
    writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" > '${record}'\n`);
    chmodSync(join(dir, 'xdg-open'), 0o755);
    const { child, until } = await startWithLauncher(dir);
    t.after(() => child.kill('SIGKILL'));
    await until(() => existsSync(record) && readFileSync(record, 'utf8').endsWith('\n'));
    const page = new URL(readFileSync(record, 'utf8').trim()).pathname;
    assert.ok(existsSync(page), `${signal}: no page to open`);
    const exited = new Promise((resolve) => child.on('close', resolve));
    child.kill(signal);
    await exited;
    assert.equal(existsSync(dirname(page)), false, `${signal}: the page outlived the server`);
  }
});
