// Debian's Chromium driven by playwright-core against the real norvex-setup web wizard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import WebSocket, { WebSocketServer } from 'ws';
import { freePort } from './session_harness.mjs';

// The browser on PATH; playwright-core never downloads one.
export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}

// The printed setup URL of a server started by session_harness.mjs's startSetup.
export function pageUrl(server, origin = server.origin) {
  return `${origin}/${new URL(server.wsUrl).search}`;
}

const screenshotDir = process.env.SCREENSHOT_DIR || join(process.cwd(), 'screenshots');

// Saves a full-page picture for a person to look at; the tests do not compare them.
export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, `${name}.png`), fullPage: true });
}

export const title = (page) => page.locator('h1');
export const primaryButton = (page) => page.locator('.screen-nav .button.primary');
export const stepOutput = (page, step) => page.locator(`li[data-step="${step}"] pre.output`);
export const STEP_NAMES = ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test'];

// Leaves the welcome, platform and repository screens with their primary buttons; with
// repositoryLabel, that repository is chosen on the way.
export async function walkToProgress(page, repositoryLabel) {
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Platform' }).waitFor();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  if (repositoryLabel) await page.getByLabel(repositoryLabel).check();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
}

// The narrowest window the wizard is laid out for.
export const NARROW_VIEWPORT = { width: 360, height: 740 };

// The page must not scroll sideways: nothing reaches past the window's width.
export async function assertNoSideScroll(page, what) {
  const [scroll, width] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(scroll <= width, `${what}: ${scroll} px wide in ${width} px`);
}

// Checks the current screen at the narrow width, then gives the page its size back.
export async function assertFitsNarrow(page, what) {
  const size = page.viewportSize();
  await page.setViewportSize(NARROW_VIEWPORT);
  try {
    await assertNoSideScroll(page, what);
    await screenshot(page, `narrow-${what}`);
  } finally {
    await page.setViewportSize(size);
  }
}

// axe-core, run in the page (evaluated, so that no page policy keeps it out).
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];

// The WCAG 2.1 A and AA and best-practice violations axe finds on the page as it is now,
// each as "rule: the elements" for a readable failure.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id} (${v.impact}): ${v.help}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }, AXE_TAGS);
  return violations;
}

export async function assertAccessible(page, what) {
  assert.deepEqual(await axeViolations(page), [], `axe on ${what}`);
}

// The layout of a screen at the narrow width: the header on one line, the masked password
// on one line, the main buttons side by side on the right; nothing scrolls sideways.
export async function assertNarrowLayout(page, what) {
  const size = page.viewportSize();
  await page.setViewportSize(NARROW_VIEWPORT);
  try {
    await assertNoSideScroll(page, what);
    const layout = await page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      const lineHeight = (e) => parseFloat(getComputedStyle(e).lineHeight) || parseFloat(getComputedStyle(e).fontSize) * 1.5;
      const header = document.querySelector('header.top');
      const product = header.querySelector('.product');
      const items = [...header.children].map(box);
      const secret = document.querySelector('[data-field="password"]');
      const nav = document.querySelector('.screen-nav');
      const buttons = nav ? [...nav.querySelectorAll('.button')].map(box) : [];
      return {
        headerSpread: Math.max(...items.map((r) => r.top)) - Math.min(...items.map((r) => r.top)),
        headerHeight: box(header).height,
        productLines: box(product).height / lineHeight(product),
        secretLines: secret ? box(secret).height / lineHeight(secret) : 1,
        secretFits: secret ? secret.scrollWidth <= secret.clientWidth + 1 && box(secret).right <= window.innerWidth : true,
        navMiddle: nav ? box(nav).left + box(nav).width / 2 : 0,
        navRight: nav ? box(nav).right : 0,
        buttons: buttons.map((r) => ({ left: r.left, right: r.right, top: r.top })),
      };
    });
    assert.ok(layout.headerSpread < 16 && layout.productLines < 1.5, `${what}: the header takes more than one line: ${JSON.stringify(layout)}`);
    assert.ok(layout.secretLines < 1.5 && layout.secretFits, `${what}: the masked password wraps: ${JSON.stringify(layout)}`);
    // Side by side on one row, close together, the last at the right edge.
    const row = [...layout.buttons].sort((a, b) => a.left - b.left);
    for (let i = 1; i < row.length; i++) {
      assert.ok(row[i].top === row[0].top && row[i].left - row[i - 1].right <= 16,
        `${what}: the main buttons are not side by side: ${JSON.stringify(layout)}`);
    }
    if (row.length > 0) {
      assert.ok(Math.abs(row.at(-1).right - layout.navRight) <= 1, `${what}: the main buttons leave the right edge: ${JSON.stringify(layout)}`);
    }
    await screenshot(page, `narrow-${what}`);
  } finally {
    await page.setViewportSize(size);
  }
}

// A relay between the page and a server started by startSetup: HTTP requests are passed
// on as they are; each session socket is relayed message by message, so that a test can
// hold the server's events for a while (to see a step's screen while it runs) and add
// events of its own. sessions[i].fromServer holds every event the server sent on it.
export async function steeringRelay(server) {
  const port = await freePort();
  const sessions = [];
  const relay = http.createServer((request, response) => {
    const upstream = http.request({
      host: '127.0.0.1', port: server.port, path: request.url, method: request.method,
      headers: { ...request.headers, host: `127.0.0.1:${server.port}` },
    }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    upstream.on('error', () => response.destroy());
    request.pipe(upstream);
  });
  const sockets = new WebSocketServer({ noServer: true });
  relay.on('upgrade', (request, socket, head) => {
    sockets.handleUpgrade(request, socket, head, (page) => {
      const upstream = new WebSocket(`ws://127.0.0.1:${server.port}${request.url}`, { origin: server.origin });
      const toServer = [];
      const session = {
        fromServer: [], sentByPage: [], held: null, holdWhen: null,
        // Holds what the server sends from the first page request for which predicate holds on.
        holdAfterRequest(predicate) { this.holdWhen = predicate; },
        release() {
          const held = this.held ?? [];
          this.held = null;
          this.holdWhen = null;
          for (const text of held) page.send(text);
        },
        inject(event) { page.send(JSON.stringify(event)); },
      };
      sessions.push(session);
      upstream.on('open', () => { for (const text of toServer.splice(0)) upstream.send(text); });
      upstream.on('message', (data) => {
        const text = data.toString('utf8');
        session.fromServer.push(JSON.parse(text));
        if (session.held) session.held.push(text);
        else page.send(text);
      });
      page.on('message', (data) => {
        const text = data.toString('utf8');
        const request = JSON.parse(text);
        session.sentByPage.push(request);
        if (session.holdWhen?.(request) && !session.held) session.held = [];
        if (upstream.readyState === WebSocket.OPEN) upstream.send(text);
        else toServer.push(text);
      });
      const closeWith = (other) => (code, reason) => {
        if (other.readyState === WebSocket.OPEN) other.close(code === 1005 || code === 1006 ? 1000 : code, reason);
      };
      upstream.on('close', (code, reason) => {
        // What was held goes first, as the server sent it.
        if (session.held) session.release();
        closeWith(page)(code, reason);
      });
      page.on('close', closeWith(upstream));
      for (const s of [page, upstream]) s.on('error', () => {});
    });
  });
  await new Promise((resolve) => relay.listen(port, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${port}`,
    sessions,
    close() { sockets.close(); relay.closeAllConnections(); relay.close(); },
  };
}
