// Time to the first rendered screen of the web client in headless Chromium (Debian's, on
// PATH, driven by playwright-core), for two servers of the same page in alternation: every
// load is a fresh browser context with an empty cache. Per load it records, in ms since
// navigation start (performance.now()):
//   title:   the paint of the welcome screen's title, from the Element Timing API (the
//            title is marked when it enters the document, before its first frame);
//   fcp:     the first contentful paint from the Paint Timing API;
//   fetched: the arrival of the last script or style sheet (Resource Timing's responseEnd);
// and the body bytes of every response the page loaded (Resource Timing's
// encodedBodySize: gzip bytes as sent), without the session's WebSocket. Prints one JSON
// summary:
//   {"<name>": {"title_ms": [...], "fcp_ms": [...], "median_title_ms", "median_fcp_ms",
//               "median_fetched_ms", "loaded": {"<path>": bytes}, "loaded_bytes"}, ...}
//
//   node bench/web_client.mjs <loads> <name>=<url> [<name>=<url> ...]
//
// The long-log case and its reference page (bench/web_client_log.mjs, run by
// bench/web_client_log.sh):
//   node bench/web_client.mjs long-log <url> <lines>
//   node bench/web_client.mjs ring-reference <lines>
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'e2e', 'package.json'));
const { chromium } = require('playwright-core');

const WELCOME_TITLE = 'Welcome';
// Loads of each server before the measured ones, so that neither pays for the browser's
// own first start (process pool, code caches of the renderer).
const WARMUP_LOADS = 2;
// A first screen that takes longer than this is a failure, not a figure.
const LOAD_TIMEOUT_MS = 30000;

if (process.argv[2] === 'ring-reference') {
  const lines = Number(process.argv[3]);
  if (!(lines > 0)) {
    console.error('usage: web_client.mjs ring-reference <lines>');
    process.exit(2);
  }
  const { ringReference } = await import('./web_client_log.mjs');
  process.stdout.write(`${JSON.stringify(await ringReference(lines))}\n`);
  process.exit(0);
}

if (process.argv[2] === 'long-log') {
  const [url, lines] = process.argv.slice(3);
  if (!url || !(Number(lines) > 0)) {
    console.error('usage: web_client.mjs long-log <url> <lines>');
    process.exit(2);
  }
  const { longLog } = await import('./web_client_log.mjs');
  process.stdout.write(`${JSON.stringify(await longLog(url, Number(lines)))}\n`);
  process.exit(0);
}

const [loadsArg, ...serverArgs] = process.argv.slice(2);
const loads = Number(loadsArg);
if (!(loads > 0) || serverArgs.length === 0) {
  console.error('usage: web_client.mjs <loads> <name>=<url> [<name>=<url> ...]');
  process.exit(2);
}
const servers = serverArgs.map((arg) => {
  const at = arg.indexOf('=');
  return { name: arg.slice(0, at), url: arg.slice(at + 1) };
});

// Runs in the page before its own scripts: marks the welcome title for Element Timing as
// soon as it is inserted (mutation callbacks run before the next frame is painted) and
// resolves window.firstScreen with its paint time.
function watchFirstScreen(title) {
  window.firstScreen = new Promise((resolve) => {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.identifier === 'first-screen-title') resolve(entry.renderTime || entry.loadTime);
      }
    }).observe({ type: 'element', buffered: true });
    const mark = () => {
      for (const h1 of document.querySelectorAll('h1')) {
        if (h1.textContent.trim() === title) {
          h1.setAttribute('elementtiming', 'first-screen-title');
          return true;
        }
      }
      return false;
    };
    const observer = new MutationObserver(() => mark() && observer.disconnect());
    observer.observe(document, { childList: true, subtree: true, characterData: true });
  });
}

// What the page knows once it has loaded: the title's paint, FCP, when the last script or
// style sheet had arrived, and every response but the session's own (/ws).
function collect(timeoutMs) {
  const late = new Promise((_, reject) =>
    setTimeout(() => reject(new Error('the welcome title was never painted')), timeoutMs));
  return Promise.race([window.firstScreen, late]).then((title) => {
    const fcp = performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null;
    const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
      .map((e) => ({ path: new URL(e.name).pathname, bytes: e.encodedBodySize, end: e.responseEnd }))
      .filter((e) => e.path !== '/ws');
    const fetched = Math.max(...entries.filter((e) => /\.(js|css)$/.test(e.path)).map((e) => e.end));
    return { title, fcp, fetched, responses: entries.map(({ path, bytes }) => ({ path, bytes })) };
  });
}

async function loadOnce(browser, url) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.addInitScript(watchFirstScreen, WELCOME_TITLE);
    await page.goto(url, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
    await page.locator('h1', { hasText: WELCOME_TITLE }).waitFor({ timeout: LOAD_TIMEOUT_MS });
    return await page.evaluate(collect, LOAD_TIMEOUT_MS);
  } finally {
    await context.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const round = (ms) => Math.round(ms * 10) / 10;

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath, headless: true });
try {
  const results = Object.fromEntries(servers.map((s) => [s.name, []]));
  for (let pass = 0; pass < WARMUP_LOADS; pass++) {
    for (const server of servers) await loadOnce(browser, server.url);
  }
  // Alternating keeps the servers' figures comparable while the machine's load drifts.
  for (let pass = 0; pass < loads; pass++) {
    for (const server of servers) results[server.name].push(await loadOnce(browser, server.url));
  }
  const summary = {};
  for (const [name, runs] of Object.entries(results)) {
    const loaded = Object.fromEntries(runs[0].responses.map((r) => [r.path, r.bytes]));
    summary[name] = {
      title_ms: runs.map((r) => round(r.title)),
      fcp_ms: runs.map((r) => round(r.fcp)),
      median_title_ms: round(median(runs.map((r) => r.title))),
      median_fcp_ms: round(median(runs.map((r) => r.fcp))),
      median_fetched_ms: round(median(runs.map((r) => r.fetched))),
      loaded,
      loaded_bytes: Object.values(loaded).reduce((a, b) => a + b, 0),
    };
  }
  process.stdout.write(`${JSON.stringify(summary)}\n`);
} finally {
  await browser.close();
}
