// The browser launcher of the real norvex-setup: under --dry it still really starts the
// first launcher on PATH, with a private page that leads the browser to the printed URL,
// and says how to open the page by hand when there is none.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { closeProgram, connect, freePort } from './session_harness.mjs';
import { chromiumPath, launchBrowser } from './browser_harness.mjs';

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
  // Retried for about ten seconds: a browser's helper processes may still be writing in it after
  // their parent ended, longer on a busy machine.
  t.after(() => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));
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

// SIGQUIT stops the server like SIGTERM; any other signal that ends a program by default
// (here a user signal, the alarm clock and a real-time one) still ends it by that signal,
// without the page.
test('a signal that stops the server removes the page as well', async (t) => {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGQUIT', 'SIGUSR1', 'SIGALRM', 'SIGRTMIN']) {
    const dir = scratch(t);
    const record = join(dir, 'opened');
    writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" > '${record}'\n`);
    chmodSync(join(dir, 'xdg-open'), 0o755);
    const { child, until } = await startWithLauncher(dir);
    t.after(() => child.kill('SIGKILL'));
    await until(() => existsSync(record) && readFileSync(record, 'utf8').endsWith('\n'));
    const page = new URL(readFileSync(record, 'utf8').trim()).pathname;
    assert.ok(existsSync(page), `${signal}: no page to open`);
    const exited = new Promise((resolve) => child.on('close', (code, ended) => resolve({ code, ended })));
    // Node knows no real-time signal by name.
    if (signal === 'SIGRTMIN') execFileSync('kill', ['-s', 'RTMIN', String(child.pid)]);
    else child.kill(signal);
    const { code, ended } = await exited;
    const stopping = { SIGINT: 2, SIGTERM: 15, SIGHUP: 1, SIGQUIT: 3 };
    if (signal in stopping) {
      assert.equal(code, 128 + stopping[signal], `${signal}: the server did not stop by itself`);
    } else {
      assert.equal(ended, signal === 'SIGRTMIN' ? null : signal, `${signal}: ended with ${code}/${ended}`);
    }
    assert.equal(existsSync(dirname(page)), false, `${signal}: the page outlived the server`);
  }
});

test('a launcher that dies leaves the page to the server, which removes it when it stops', async (t) => {
  const dir = scratch(t);
  const record = join(dir, 'opened');
  // Kills the launcher process that runs it, as a crash would end it.
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" > '${record}'\nkill -KILL $PPID\n`);
  chmodSync(join(dir, 'xdg-open'), 0o755);
  const { child, out, until, close } = await startWithLauncher(dir);
  t.after(() => child.kill());
  await until(() => existsSync(record) && readFileSync(record, 'utf8').endsWith('\n'));
  const page = new URL(readFileSync(record, 'utf8').trim()).pathname;
  await sleep(10 * POLL_MS);
  assert.ok(existsSync(page), 'the page went with the launcher');
  assert.equal(statSync(page).mode & 0o777, 0o600);
  assert.equal(await close(), 0);
  assert.equal(existsSync(dirname(page)), false, 'the page outlived the server');
  assert.equal(out.stderr, '');
});

// Lists, as user nobody, every process whose command line or environment holds the token
// (in either form), and how many command lines hold the page's URL. The texts go in on
// standard input, so that the looking process does not hold them on its own command line.
const LOOK_AS_NOBODY = `
const fs = require('node:fs');
const [pageUrl, ...tokens] = fs.readFileSync(0, 'utf8').split('\\n').filter(Boolean);
const report = { holding: [], showingThePage: 0 };
for (const pid of fs.readdirSync('/proc').filter((p) => /^\\d+$/.test(p) && p !== String(process.pid))) {
  for (const file of ['cmdline', 'environ']) {
    let text = '';
    try { text = fs.readFileSync('/proc/' + pid + '/' + file, 'latin1'); } catch { continue; }
    if (tokens.some((t) => text.includes(t))) report.holding.push(pid + '/' + file + ': ' + text.replaceAll('\\0', ' '));
    if (file === 'cmdline' && text.includes(pageUrl)) report.showingThePage += 1;
  }
}
process.stdout.write(JSON.stringify(report));
`;

function lookAsNobody(lines) {
  return new Promise((resolve, reject) => {
    const look = spawn(process.execPath, ['-e', LOOK_AS_NOBODY], { uid: 65534, gid: 65534, stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    look.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
    look.on('error', reject);
    look.on('close', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`the look ended with ${code}`))));
    look.stdin.end(`${lines.join('\n')}\n`);
  });
}

// Fails when a process other than the looking one shows the token of url, or when no
// command line shows the page, which would mean the look saw nothing of the browser.
async function lookForTheToken(page, url) {
  const printed = url.slice(url.indexOf('?token=') + '?token='.length);
  const seen = await lookAsNobody([page, printed, decodeURIComponent(printed)]);
  assert.deepEqual(seen.holding, []);
  assert.ok(seen.showingThePage > 0, `the look found no browser started on ${page}`);
}

test('no other user finds the token on the command line of the real browser the launcher started', {
  skip: process.getuid() !== 0 && 'the look as another user needs root',
}, async (t) => {
  const dir = scratch(t);
  const profile = join(dir, 'profile');
  const record = join(dir, 'opened');
  const browserPid = join(dir, 'browser.pid');
  // Like the real xdg-open: starts the browser on its argument and returns.
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh
export PATH=/usr/bin:/bin HOME='${dir}'
'${chromiumPath()}' --headless=new --no-sandbox --no-first-run --user-data-dir='${profile}' \\
  --remote-debugging-port=0 "$1" >/dev/null 2>&1 &
echo $! > '${browserPid}'
printf '%s\\n' "$1" > '${record}'
`);
  chmodSync(join(dir, 'xdg-open'), 0o755);
  const { child, url, until, close } = await startWithLauncher(dir);
  t.after(() => child.kill());
  await until(() => existsSync(record) && readFileSync(record, 'utf8').endsWith('\n'));
  const browser = Number(readFileSync(browserPid, 'utf8'));
  try {
    // The browser has followed the page to the printed URL once its tab shows that URL.
    const devTools = join(profile, 'DevToolsActivePort');
    await until(() => existsSync(devTools) && readFileSync(devTools, 'utf8').includes('\n'));
    const debugPort = readFileSync(devTools, 'utf8').split('\n')[0];
    for (;;) {
      const tabs = await (await fetch(`http://127.0.0.1:${debugPort}/json/list`)).json();
      if (tabs.some((tab) => tab.url === url)) break;
      await sleep(POLL_MS);
    }
    await lookForTheToken(readFileSync(record, 'utf8').trim(), url);
  } finally {
    // Terminated, not killed, so that the browser takes its helper processes along.
    process.kill(browser, 'SIGTERM');
    await until(() => !existsSync(`/proc/${browser}`) || readFileSync(`/proc/${browser}/stat`, 'utf8').split(') ')[1][0] === 'Z');
  }
  assert.equal(await close(), 0);
});
