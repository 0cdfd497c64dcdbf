// The web client under a long log, in headless Chromium (Debian's, on PATH), spoken to
// over a bare DevTools protocol connection. Not through playwright-core: it enables the
// Network domain of every page, and then the browser copies each WebSocket frame of the
// session to the DevTools client, which slows the stream and holds every command sent on
// that connection behind the frame events. Chromium runs without its sandbox when run as
// root, as playwright-core also starts it.
//
// The page at the printed URL walks to the installation and starts it with real clicks
// (Input.dispatchMouseEvent), as a person would: it runs every step itself, so every output
// line is sent to it live. The package step of the stand-in host prints <lines> lines at
// full speed. Until the page shows "Show setup summary" it measures:
//   round trips: Runtime.evaluate of a small expression, one after another with a short
//                pause, from the call to its answer;
//   clicks:      a real mouse click (Input.dispatchMouseEvent) every CLICK_INTERVAL_MS on
//                the head of a step that has not run (it folds its empty panel); the page
//                records the input delay (from the event's time stamp to its first
//                listener) and the time to the next frame (handlers and the rendering
//                they caused); long tasks from the Long Tasks API;
//   DOM:         the nodes in the document and the renderer's live node count
//                (Performance.getMetrics "Nodes", detached ones too);
//   memory:      the JS heap in use ("JSHeapUsedSize") and the resident size of the
//                renderer process (/proc/<pid>/status VmRSS);
// then, still on the progress screen, the page's JS heap after a garbage collection
// (HeapProfiler.collectGarbage, then Runtime.getHeapUsage) and the renderer's resident size;
// then, on the summary, a click on "Copy log" and the clipboard's text, checked for every
// line "package line 1" to "package line <lines>" once and in order. Prints one JSON summary.
//
// The reference (ringReference): a minimal page that keeps the last RING_LINES lines of the
// same stream, in an array and in one <pre>, from a Node WebSocket server in this process
// that sends the same output events at full speed; measured the same way.
//
//   node bench/web_client.mjs long-log <url> <lines>
//   node bench/web_client.mjs ring-reference <lines>
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'e2e', 'package.json'));
const WebSocket = require('ws');
const { WebSocketServer } = WebSocket;

// Pause between two round trips.
const ROUND_TRIP_PAUSE_MS = 10;
// How often a click is made.
const CLICK_INTERVAL_MS = 200;
// How often the DOM and memory are sampled.
const SAMPLE_INTERVAL_MS = 500;
// An installation that takes longer than this is a failure, not a figure.
const RUN_TIMEOUT_MS = 15 * 60 * 1000;
const LINE_PREFIX = 'package line ';
// Lines the reference page keeps.
const RING_LINES = 2000;
// Every line of the stream: 64 bytes, numbered (as the stand-in's awk prints them).
export const LINE_BYTES = 64;
export function streamLine(n) {
  const head = `${LINE_PREFIX}${String(n).padStart(9, '0')} `;
  return head + 'x'.repeat(LINE_BYTES - head.length);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const round = (value, digits = 1) => Math.round(value * 10 ** digits) / 10 ** digits;
const mib = (bytes) => round(bytes / (1024 * 1024));

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function until(condition, what, timeoutMs = RUN_TIMEOUT_MS) {
  console.error(`web_client_log: waiting for ${what}`);
  const end = performance.now() + timeoutMs;
  while (!(await condition())) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// One DevTools protocol connection: commands by id, page commands through a flat session.
class DevTools {
  constructor(ws) {
    this.ws = ws;
    this.nextId = 1;
    this.pending = new Map();
    ws.on('message', (data) => {
      const message = JSON.parse(data.toString('utf8'));
      const waiter = message.id !== undefined && this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
    });
  }

  static async open(url) {
    const ws = new WebSocket(url, { perMessageDeflate: false, maxPayload: 512 * 1024 * 1024 });
    await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
    return new DevTools(ws);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }

  close() { this.ws.close(); }
}

async function launchChromium() {
  const profile = mkdtempSync(path.join(tmpdir(), 'bench-chromium-'));
  const child = spawn('chromium', ['--headless', '--no-sandbox', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-extensions', 'about:blank'],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const url = await new Promise((resolve, reject) => {
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      const match = /DevTools listening on (ws:\/\/\S+)/.exec(stderr);
      if (match) resolve(match[1]);
    });
    child.on('exit', () => reject(new Error(`chromium ended:\n${stderr}`)));
  });
  child.stderr.resume();
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    url,
    // Terminated, so that it takes its helper processes along. A helper may still write in
    // the profile a moment after the browser has ended; a profile that cannot be removed
    // stays in the private /tmp, which goes with the bench's mount namespace.
    async close() {
      child.kill('SIGTERM');
      await exited;
      try {
        rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
      } catch {
        // Left to the namespace's end.
      }
    },
  };
}

// The page under test: expressions and clicks through its session.
function pageOf(devtools, sessionId) {
  const page = {
    send: (method, params) => devtools.send(method, params, sessionId),
    async evaluate(expression) {
      const { result, exceptionDetails } = await page.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
      if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
      return result.value;
    },
    // A real click in the middle of the first element the selector finds (and that holds
    // the text, when given); false without one.
    async click(selector, text = '') {
      const box = await page.evaluate(`(() => { const e = [...document.querySelectorAll(${JSON.stringify(selector)})]
        .find((e) => e.textContent.includes(${JSON.stringify(text)}));
        if (!e) return null; e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
      if (!box) return false;
      for (const type of ['mousePressed', 'mouseReleased']) {
        await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
      }
      return true;
    },
  };
  return page;
}

// Runs in the page before its own scripts.
const WATCH_RESPONSIVENESS = `
  window.benchClicks = [];
  window.benchLongTasks = [];
  document.addEventListener('click', (event) => {
    const delay = performance.now() - event.timeStamp;
    requestAnimationFrame(() => setTimeout(() => window.benchClicks.push({ delay, next_frame: performance.now() - event.timeStamp })));
  }, true);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push(entry.duration);
  }).observe({ type: 'longtask' });
`;
const DOCUMENT_NODES = `(() => { const w = document.createTreeWalker(document, NodeFilter.SHOW_ALL); let n = 0; while (w.nextNode()) n++; return n; })()`;
const ENDED = `document.querySelector('.screen-nav .button.primary')?.textContent.includes('Show setup summary')`;
const hasText = (selector, text) => `[...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.includes(${JSON.stringify(text)}))`;

function residentKiB(pid) {
  try {
    const match = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

// The page's JS heap in use after a garbage collection, and the renderer's resident size then.
async function afterCollection(devtools, page) {
  await page.send('HeapProfiler.enable');
  await page.send('HeapProfiler.collectGarbage');
  const { usedSize } = await page.send('Runtime.getHeapUsage');
  const { processInfo } = await devtools.send('SystemInfo.getProcessInfo');
  const renderers = processInfo.filter((p) => p.type === 'renderer').map((p) => residentKiB(p.id));
  return { settled_js_heap_mib: mib(usedSize), settled_renderer_rss_mib: round(Math.max(0, ...renderers) / 1024) };
}

async function sample(devtools, page, startedAt) {
  const { metrics } = await page.send('Performance.getMetrics');
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  const { processInfo } = await devtools.send('SystemInfo.getProcessInfo');
  const renderers = processInfo.filter((p) => p.type === 'renderer').map((p) => residentKiB(p.id));
  return {
    at_s: round((performance.now() - startedAt) / 1000),
    document_nodes: await page.evaluate(DOCUMENT_NODES),
    live_nodes: metric('Nodes'),
    js_heap_mib: mib(metric('JSHeapUsedSize')),
    renderer_rss_mib: round(Math.max(0, ...renderers) / 1024),
  };
}

const PRIMARY = '.screen-nav .button.primary';
const titled = (text) => `document.querySelector('h1')?.textContent === ${JSON.stringify(text)}`;

async function startInstallation(page) {
  for (const [next, choose] of [['Platform'], ['Repository'], ['Installation progress', 'input[name="repository"][value="community"]']]) {
    if (choose) await page.click(choose);
    await page.click(PRIMARY);
    await until(() => page.evaluate(titled(next)), next);
  }
  await page.click(PRIMARY);
}

// Every line of the stream once and in order in the copied text.
function checkCopied(text, lines) {
  let next = 1;
  let unexpected = 0;
  for (const line of text.split('\n')) {
    if (!line.startsWith(LINE_PREFIX)) continue;
    if (line === streamLine(next)) next++;
    else unexpected++;
  }
  return { copied_stream_lines: next - 1, unexpected_stream_lines: unexpected, every_line_copied: next - 1 === lines && unexpected === 0 };
}

export async function longLog(url, lines) {
  const chromium = await launchChromium();
  const devtools = await DevTools.open(chromium.url);
  try {
    const { targetId } = await devtools.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await devtools.send('Target.attachToTarget', { targetId, flatten: true });
    const page = pageOf(devtools, sessionId);
    await page.send('Page.enable');
    await page.send('Performance.enable');
    await page.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: WATCH_RESPONSIVENESS });
    await devtools.send('Browser.grantPermissions', { origin: new URL(url).origin, permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'] });

    await page.send('Page.navigate', { url });
    await until(() => page.evaluate(`document.querySelector('.version') !== null`), 'the first state');
    let startedAt = performance.now();
    const samples = [await sample(devtools, page, startedAt)];
    await startInstallation(page);
    startedAt = performance.now();

    const roundTrips = [];
    let lastSample = performance.now();
    let lastClick = performance.now();
    for (;;) {
      if (performance.now() - lastClick >= CLICK_INTERVAL_MS) {
        await page.click('li[data-step="smoke_test"] .step-head');
        lastClick = performance.now();
      }
      const before = performance.now();
      const done = await page.evaluate(ENDED);
      roundTrips.push(performance.now() - before);
      if (done) break;
      if (performance.now() - startedAt > RUN_TIMEOUT_MS) throw new Error('the installation did not end');
      if (performance.now() - lastSample >= SAMPLE_INTERVAL_MS) {
        samples.push(await sample(devtools, page, startedAt));
        lastSample = performance.now();
      }
      await sleep(ROUND_TRIP_PAUSE_MS);
    }
    const runSeconds = (performance.now() - startedAt) / 1000;
    const { clicks, longTasks } = await page.evaluate('({ clicks: window.benchClicks, longTasks: window.benchLongTasks })');
    samples.push(await sample(devtools, page, startedAt));
    const settled = await afterCollection(devtools, page);

    await page.click(PRIMARY);
    await until(() => page.evaluate(titled('Setup complete')), 'the summary');
    await page.click('details.log summary');
    const copyStart = performance.now();
    await page.click('.log-actions button');
    await until(() => page.evaluate(hasText('.toast', 'Installation log copied.')), 'the copied log');
    const copyMs = performance.now() - copyStart;
    const copied = await page.evaluate('navigator.clipboard.readText()');
    const check = checkCopied(copied, lines);

    await page.send('HeapProfiler.collectGarbage');
    const afterGc = await sample(devtools, page, startedAt);
    await page.click('button', 'Close setup wizard');
    await until(() => page.evaluate(hasText('p', 'Setup wizard closed.')), 'the closed wizard');

    const max = (key) => Math.max(...samples.map((s) => s[key]));
    const figure = (key) => ({ before: samples[0][key], max: max(key), end: samples.at(-1)[key], after_gc: afterGc[key] });
    return {
      lines,
      run_s: round(runSeconds),
      lines_per_s: Math.round(lines / runSeconds),
      round_trips: roundTrips.length,
      round_trip_p50_ms: round(percentile(roundTrips, 50)),
      round_trip_p99_ms: round(percentile(roundTrips, 99)),
      round_trip_max_ms: round(Math.max(...roundTrips)),
      clicks: clicks.length,
      click_delay_p99_ms: round(percentile(clicks.map((c) => c.delay), 99)),
      click_next_frame_p50_ms: round(percentile(clicks.map((c) => c.next_frame), 50)),
      click_next_frame_p99_ms: round(percentile(clicks.map((c) => c.next_frame), 99)),
      long_tasks: longTasks.length,
      long_task_max_ms: round(Math.max(0, ...longTasks)),
      document_nodes_max: max('document_nodes'),
      live_nodes_max: max('live_nodes'),
      js_heap_mib: figure('js_heap_mib'),
      renderer_rss_mib: figure('renderer_rss_mib'),
      ...settled,
      copied_bytes: copied.length,
      copy_ms: round(copyMs),
      ...check,
      samples,
    };
  } finally {
    devtools.close();
    await chromium.close();
  }
}

// The reference page: a WebSocket of its own, every output line into a ring of RING_LINES,
// the ring shown in one <pre> at most once a frame.
const RING_PAGE = `<!doctype html><title>ring</title><pre id="log"></pre><script>
const keep = ${RING_LINES};
const ring = new Array(keep);
let count = 0;
let drawing = false;
const pre = document.getElementById('log');
function draw() {
  drawing = false;
  const first = Math.max(0, count - keep);
  const lines = [];
  for (let i = first; i < count; i++) lines.push(ring[i % keep]);
  pre.textContent = lines.join('\\n');
}
const socket = new WebSocket('ws://' + location.host + '/ws');
socket.onmessage = (message) => {
  const event = JSON.parse(message.data);
  if (event.type === 'output') {
    ring[count % keep] = event.line;
    count += 1;
    if (!drawing) { drawing = true; requestAnimationFrame(draw); }
  } else if (event.type === 'done') {
    requestAnimationFrame(() => { draw(); window.ended = count; });
  }
};
</script>`;

// Serves the reference page and streams <lines> output events to each socket, then "done".
async function ringServer(lines) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(RING_PAGE);
  });
  const sockets = new WebSocketServer({ server, path: '/ws' });
  sockets.on('connection', async (socket) => {
    for (let n = 1; n <= lines; n++) {
      socket.send(JSON.stringify({ type: 'output', line: streamLine(n) }));
      // Waits for the socket to drain now and then, as a server writing to a slow reader does.
      if (socket.bufferedAmount > 4 * 1024 * 1024) {
        while (socket.bufferedAmount > 1024 * 1024) await sleep(1);
      }
    }
    socket.send(JSON.stringify({ type: 'done', step: 'packages', exit_code: 0 }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => { sockets.close(); server.close(); } };
}

export async function ringReference(lines) {
  const chromium = await launchChromium();
  const devtools = await DevTools.open(chromium.url);
  const served = await ringServer(lines);
  try {
    const { targetId } = await devtools.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await devtools.send('Target.attachToTarget', { targetId, flatten: true });
    const page = pageOf(devtools, sessionId);
    await page.send('Page.enable');
    await page.send('Performance.enable');
    const startedAt = performance.now();
    await page.send('Page.navigate', { url: served.url });
    await until(() => page.evaluate(`window.ended === ${lines}`), 'the end of the reference stream');
    const runSeconds = (performance.now() - startedAt) / 1000;
    const last = await page.evaluate(`document.getElementById('log').textContent.split('\\n').at(-1)`);
    if (last !== streamLine(lines)) throw new Error(`the reference page ends with ${last}`);
    return { lines, run_s: round(runSeconds), ...(await afterCollection(devtools, page)) };
  } finally {
    served.close();
    devtools.close();
    await chromium.close();
  }
}
