// The web wizard in Chromium against the real norvex-setup --dry: every screen, the live
// command previews, the summary, the token check and a server that goes away.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { freePort, startSetup } from './session_harness.mjs';
import {
  STEP_NAMES, assertAccessible, assertNarrowLayout, launchBrowser, pageUrl, primaryButton, screenshot, steeringRelay,
  stepOutput, title, walkToProgress,
} from './browser_harness.mjs';

const binary = process.env.NORVEX_SETUP;
assert.ok(binary, 'NORVEX_SETUP must be set');

const TOKEN_MESSAGE =
  'The setup token is missing or invalid. Open the complete URL printed by the currently running norvex-setup, including its ?token=... parameter.';
const DISCONNECTED =
  'Disconnected from the setup service. Check that norvex-setup is still running, then reload this page.';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const startDry = () => startSetup({ command: [binary, '--dry'] });

// A page that records every request it makes that leaves the server's origin (or the
// relay's, when it is loaded through one).
async function openPage(server, url = pageUrl(server), origin = server.origin) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const foreign = [];
  // Resolves when the page's first session socket has closed.
  const sessionClosed = new Promise((resolve) => page.once('websocket', (ws) => ws.on('close', resolve)));
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith(origin.replace('http', 'ws'))
        && !request.url().startsWith('blob:')) foreign.push(request.url());
  });
  await page.goto(url);
  return { page, context, foreign, sessionClosed };
}

// The header bar's value (aria-valuenow, 0..100).
const headerValue = (page) => page.getByRole('progressbar', { name: 'Setup progress' }).getAttribute('aria-valuenow');
const LOG_NAME = /^norvex-setup-\S+\.log$/;

test('a dry run walks every screen to the summary and closes the server; axe finds nothing on any', async () => {
  const server = await startDry();
  const relay = await steeringRelay(server);
  try {
    const { page, context, foreign, sessionClosed } = await openPage(server, pageUrl(server, relay.origin), relay.origin);
    assert.equal(await page.title(), 'Norvex Setup');
    assert.equal(await page.locator('meta[name="referrer"]').getAttribute('content'), 'no-referrer');

    await title(page).filter({ hasText: 'Welcome' }).waitFor();
    await page.locator('.version', { hasText: ' v26.0.0~pre1921.485353610' }).waitFor();
    assert.equal(await page.locator('img.mascot').getAttribute('alt'), 'Pelko the Norvex wizard');
    assert.match(await page.locator('main').innerText(), /Storage Daemon\s*Writes backup data/);
    assert.equal(await headerValue(page), '0');
    await screenshot(page, 'dry-1-welcome');
    await assertAccessible(page, 'welcome');
    await assertNarrowLayout(page, 'welcome');

    await primaryButton(page).click();
    await title(page).filter({ hasText: 'Platform' }).waitFor();
    await page.locator('th', { hasText: 'Setup version' }).waitFor();
    const facts = await page.locator('table.facts').innerText();
    assert.match(facts, /Distribution\s/);
    assert.match(facts, /Setup version\s+26\.0\.0~pre1921\.485353610/);
    await screenshot(page, 'dry-2-platform');
    await assertAccessible(page, 'platform');
    await assertNarrowLayout(page, 'platform');

    await primaryButton(page).click();
    await title(page).filter({ hasText: 'Repository' }).waitFor();
    await page.getByText('Dry run only: no subscription credentials are requested because no repository download is performed.').waitFor();
    assert.equal(await page.getByLabel('Subscription login').count(), 0);
    for (const link of await page.locator('a[target="_blank"]').all()) {
      assert.equal(await link.getAttribute('rel'), 'noopener noreferrer');
    }
    await screenshot(page, 'dry-3-repository');
    await assertAccessible(page, 'repository');
    await assertNarrowLayout(page, 'repository');

    await primaryButton(page).click();
    await title(page).filter({ hasText: 'Installation progress' }).waitFor();
    assert.equal(await primaryButton(page).innerText(), 'Start installation');
    await page.getByText('No output yet.').first().waitFor({ state: 'attached' });
    await page.locator('#work-title', { hasText: '6 steps to run' }).waitFor();
    await assertAccessible(page, 'progress before the start');
    await assertNarrowLayout(page, 'progress-start');

    // The package step, held while it runs: the relay keeps the server's events back and
    // adds the progress a package manager would report.
    const [session] = relay.sessions;
    session.holdAfterRequest((request) => request.action === 'run' && request.step === 'packages');
    await primaryButton(page).click();
    await page.locator('#work-title', { hasText: 'Step 2 of 6: Install packages' }).waitFor();
    assert.ok(await page.locator('section.work').evaluate((work) => work === document.activeElement),
      'the focus moved to the progress area');
    assert.equal(await primaryButton(page).innerText(), 'Installing packages…');
    assert.ok(await primaryButton(page).isDisabled());
    session.inject({ type: 'step_time', step: 'packages', running: true, seconds: 65 });
    session.inject({ type: 'progress', step: 'packages', phase: 'install', done: 12, total: 30, percent: 40, item: 'postgresql-15' });
    const bar = page.getByRole('progressbar', { name: 'Install packages progress' });
    await page.locator('.work-item', { hasText: 'Installing postgresql-15' }).waitFor();
    assert.equal(await bar.getAttribute('aria-valuenow'), '40');
    assert.match(await page.locator('.work-facts').innerText(), /12 of 30 packages/);
    assert.match(await page.locator('.work-facts').innerText(), /Elapsed 1 min \d+ s/);
    assert.equal(await headerValue(page), String(Math.round((1 + 0.4) / 6 * 100)));
    assert.equal(await page.getByRole('status').filter({ hasText: 'Step 2 of 6: Install packages started.' }).count(), 1);
    // Where the percentage is not known, the bar says nothing of a value.
    session.inject({ type: 'progress', step: 'packages', phase: 'download', done: null, total: null, percent: null, item: null });
    await page.locator('.work-item', { hasText: 'Downloading packages' }).waitFor();
    assert.equal(await bar.getAttribute('aria-valuenow'), null);
    await screenshot(page, 'dry-4-progress-running');
    await assertAccessible(page, 'progress while a step runs');
    await assertNarrowLayout(page, 'progress-running');
    session.release();

    await page.locator('.screen-nav .button.primary', { hasText: 'Show setup summary' }).waitFor();
    await page.getByText('Installation steps completed. Review the setup summary for login options and next steps.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Show setup summary' }).count(), 1, 'one summary button');
    await page.locator('#work-title', { hasText: 'All 6 steps completed' }).waitFor();
    assert.equal(await headerValue(page), '100');
    for (const step of STEP_NAMES) {
      const text = await stepOutput(page, step).textContent();
      assert.match(text, /^\$ \S/m, `${step} shows its command previews`);
      assert.doesNotMatch(text, /No output yet\./);
      assert.match(await page.locator(`li[data-step="${step}"] .step-time`).innerText(), /^\d+\.\d s$/, `${step} shows its duration`);
    }
    assert.equal(await page.locator('li[data-step] [aria-label="Completed"]').count(), STEP_NAMES.length);
    assert.equal(await page.getByRole('status').filter({ hasText: 'All installation steps completed.' }).count(), 1);
    await page.locator('li[data-step="packages"] .step-head').click();
    await screenshot(page, 'dry-5-progress-done');
    await assertAccessible(page, 'progress when all steps are done');
    await assertNarrowLayout(page, 'progress-done');

    await primaryButton(page).click();
    await title(page).filter({ hasText: 'Setup complete' }).waitFor();
    const summary = await page.locator('main').innerText();
    assert.match(summary, /Dry run completed\. No commands were executed, no files were changed, and no credentials were generated\./);
    assert.match(summary, /Dry run only: no initial WebUI admin password was generated\./);
    assert.doesNotMatch(summary, /Log in to the Norvex WebUI/);
    assert.doesNotMatch(summary, /nconsole/);
    assert.doesNotMatch(summary, /recorded on the setup host/, 'a dry run writes no record');
    assert.equal(await page.locator('a[href*="/norvex-webui-new"]').count(), 0);
    assert.equal(await page.locator('.durations tr').count(), STEP_NAMES.length);
    await assertAccessible(page, 'summary');

    await page.locator('summary', { hasText: 'Installation log' }).click();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download log' }).click()]);
    assert.match(download.suggestedFilename(), LOG_NAME);
    const log = await readFile(await download.path(), 'utf8');
    assert.equal(log, await (await fetch(`${server.origin}/log${new URL(server.wsUrl).search}`)).text());
    const shown = await page.locator('details.log .log-step pre').allTextContents();
    assert.equal(shown.length, STEP_NAMES.length);
    for (const text of shown) assert.ok(log.includes(text), `the log holds what the page shows:\n${text}`);
    await screenshot(page, 'dry-6-complete');
    await assertAccessible(page, 'summary with the log open');
    await assertNarrowLayout(page, 'complete');

    await page.evaluate(() => {
      window.bannerShown = false;
      new MutationObserver(() => {
        if (document.querySelector('.banner-connection')) window.bannerShown = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.getByRole('button', { name: 'Close setup wizard' }).click();
    const closed = page.getByText('Setup wizard closed. You can close this browser tab now.');
    await closed.waitFor();
    assert.ok(await closed.evaluate((note) => note === document.activeElement), 'the focus moved to the closed message');
    assert.ok(await page.getByRole('button', { name: 'Close setup wizard' }).isDisabled());
    assert.deepEqual(await server.exited, { code: 0, signal: null });
    // The server ends the session after "closed": that end shows no disconnection, neither
    // at once nor once the page has rendered a few frames more.
    await sessionClosed;
    await page.evaluate(() => new Promise((resolve) => {
      let frames = 5;
      const next = () => (--frames === 0 ? resolve() : requestAnimationFrame(next));
      requestAnimationFrame(next);
    }));
    assert.equal(await page.evaluate(() => window.bannerShown), false);
    assert.ok(await page.getByRole('button', { name: 'Download log' }).isDisabled(), 'no log to fetch from a closed wizard');
    await screenshot(page, 'dry-7-closed');
    await assertAccessible(page, 'the closed summary');
    assert.deepEqual(foreign, []);
    await context.close();
  } finally {
    relay.close();
    server.stop();
  }
});

test('"Close setup wizard" in one tab shows "closed" in the other, not a disconnection', async () => {
  const server = await startDry();
  try {
    const watcher = await openPage(server);
    await watcher.page.locator('.version').waitFor();
    await walkToProgress(watcher.page);
    const closer = await openPage(server);
    await closer.page.locator('.version').waitFor();
    await walkToProgress(closer.page);
    await primaryButton(closer.page).click();
    await closer.page.locator('.screen-nav .button.primary', { hasText: 'Show setup summary' }).click();
    await closer.page.getByRole('button', { name: 'Close setup wizard' }).click();
    assert.deepEqual(await server.exited, { code: 0, signal: null });
    await watcher.sessionClosed;
    await watcher.page.getByText('Setup wizard closed. You can close this browser tab now.').waitFor();
    assert.equal(await watcher.page.locator('.banner-connection').count(), 0);
    assert.ok(await primaryButton(watcher.page).isDisabled());
    await screenshot(watcher.page, 'closed-elsewhere');
    await assertAccessible(watcher.page, 'a tab whose wizard another tab closed');
    await watcher.context.close();
    await closer.context.close();
  } finally {
    server.stop();
  }
});

test('a signal that stops the server shows what the terminal printed, and nothing to retry', async () => {
  const server = await startDry();
  try {
    const { page, context } = await openPage(server);
    await page.locator('.version').waitFor();
    await walkToProgress(page);
    server.child.kill('SIGTERM');
    assert.deepEqual(await server.exited, { code: 143, signal: null });
    const printed = server.stderr.text.trimEnd().split('\n');
    assert.equal(printed[0], 'Setup interrupted by SIGTERM.');
    const banner = page.locator('.banner-stopped');
    await banner.waitFor();
    const shown = await banner.locator('p').allInnerTexts();
    assert.deepEqual(shown.slice(0, printed.length), printed);
    assert.equal(await page.locator('.banner-connection').count(), 0, 'no disconnection banner');
    assert.equal(await page.getByRole('button', { name: 'Retry' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Rollback' }).count(), 0);
    assert.ok(await primaryButton(page).isDisabled());
    await screenshot(page, 'stopped-by-signal');
    await assertAccessible(page, 'a page whose server a signal stopped');
    await assertNarrowLayout(page, 'stopped');
    await context.close();
  } finally {
    server.stop();
  }
});

test('a page without the right token shows the token message', async () => {
  const server = await startDry();
  try {
    for (const url of [`${server.origin}/`, `${server.origin}/?token=wrong`]) {
      const { page, context } = await openPage(server, url);
      await page.getByRole('status').filter({ hasText: TOKEN_MESSAGE }).waitFor();
      assert.ok(await primaryButton(page).isDisabled(), 'no way on without a session');
      assert.equal(await page.locator('.version').count(), 0);
      await screenshot(page, url.includes('wrong') ? 'token-wrong' : 'token-missing');
      await assertAccessible(page, url.includes('wrong') ? 'a wrong token' : 'a missing token');
      await context.close();
    }
  } finally {
    server.stop();
  }
});

test('a server that stops shows the disconnection banner', async () => {
  const server = await startDry();
  const { page, context } = await openPage(server);
  await page.locator('.version').waitFor();
  assert.equal(await page.locator('.banner-connection').count(), 0);
  server.child.kill('SIGKILL');
  await server.exited;
  await page.locator('.banner-connection', { hasText: DISCONNECTED }).waitFor();
  assert.ok(await primaryButton(page).isDisabled());
  await screenshot(page, 'disconnected');
  await assertAccessible(page, 'a disconnected page');
  await context.close();
});

// A TCP relay in front of the server whose connections the test can cut.
async function relayTo(server) {
  const port = await freePort();
  const sockets = new Set();
  const relay = net.createServer((client) => {
    const upstream = net.connect(server.port, '127.0.0.1');
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('error', () => {});
      s.on('close', () => sockets.delete(s));
    }
    client.pipe(upstream);
    upstream.pipe(client);
  });
  await new Promise((resolve) => relay.listen(port, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${port}`,
    cut() { for (const s of sockets) s.destroy(); },
    close() { relay.close(); this.cut(); },
  };
}

test('a lost connection is not reopened until the next request, which opens a new socket', async () => {
  const server = await startDry();
  const relay = await relayTo(server);
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    const sockets = [];
    page.on('websocket', (ws) => {
      const frames = [];
      sockets.push(frames);
      ws.on('framesent', ({ payload }) => frames.push(JSON.parse(payload).action));
      ws.on('close', () => { if (sockets.length === 2) void page.evaluate(() => { window.socketClosed = true; }); });
    });
    await page.goto(pageUrl(server, relay.origin));
    await walkToProgress(page);
    await primaryButton(page).click();
    await page.locator('.screen-nav .button.primary', { hasText: 'Show setup summary' }).click();
    await title(page).filter({ hasText: 'Setup complete' }).waitFor();

    relay.cut();
    await page.locator('.banner-connection', { hasText: DISCONNECTED }).waitFor();
    assert.equal(sockets.length, 1);
    // The server still runs; the close button is the next request and goes out on a new
    // socket as soon as it is open, after the state request every new socket begins with.
    await page.evaluate(() => {
      window.bannerCleared = false;
      new MutationObserver(() => {
        if (!document.querySelector('.banner-connection')) window.bannerCleared = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.getByRole('button', { name: 'Close setup wizard' }).click();
    await page.getByText('Setup wizard closed. You can close this browser tab now.').waitFor();
    assert.ok(await page.evaluate(() => window.bannerCleared), 'the events on the new socket cleared the banner');
    // The server ends the session after "closed": that end is no disconnection to warn of.
    assert.deepEqual(await server.exited, { code: 0, signal: null });
    await page.waitForFunction(() => window.socketClosed === true);
    assert.equal(await page.locator('.banner-connection').count(), 0);
    assert.equal(sockets.length, 2);
    assert.deepEqual(sockets[1], ['state', 'output_history', 'close']);
    await context.close();
  } finally {
    relay.close();
    server.stop();
  }
});

test('the wizard works from the keyboard and announces what changes', async () => {
  const server = await startDry();
  try {
    const { page, context } = await openPage(server);
    await page.locator('.version').waitFor();
    // Tab to the primary button and press it, screen after screen.
    const pressPrimary = async (label) => {
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press('Tab');
        if (await page.evaluate(() => document.activeElement?.matches('.screen-nav .button.primary'))) break;
      }
      assert.equal(await page.evaluate(() => document.activeElement.textContent), label);
      await page.keyboard.press('Enter');
    };
    await pressPrimary('Continue');
    await title(page).filter({ hasText: 'Platform' }).waitFor();
    assert.ok(await title(page).evaluate((h) => h === document.activeElement), 'the new screen title has the focus');
    await page.locator('table.facts').waitFor();
    await pressPrimary('Continue');
    await title(page).filter({ hasText: 'Repository' }).waitFor();
    // The title takes the focus once the screen has rendered: Tab goes on from there.
    await page.waitForFunction(() => document.activeElement?.matches('h1'));
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.value), 'subscription');
    await page.keyboard.press('ArrowDown');
    assert.ok(await page.getByLabel('Norvex Community (unsupported, community-maintained packages)').isChecked());
    await pressPrimary('Continue');
    await title(page).filter({ hasText: 'Installation progress' }).waitFor();
    await pressPrimary('Start installation');
    await page.locator('.screen-nav .button.primary', { hasText: 'Show setup summary' }).waitFor();

    // The logs announce nothing; each is reached and scrolled from the keyboard.
    for (const panel of await page.locator('li[data-step] pre').all()) {
      assert.equal(await panel.getAttribute('aria-live'), null);
      assert.equal(await panel.getAttribute('tabindex'), '0');
    }
    assert.equal(await page.locator('[aria-live]:not([role="status"])').count(), 0);
    // A folded panel opens from the keyboard.
    const head = page.locator('li[data-step="catalog"] .step-head');
    await head.focus();
    await page.keyboard.press('Space');
    assert.equal(await head.getAttribute('aria-expanded'), 'true');
    assert.ok(await stepOutput(page, 'catalog').isVisible());
    await context.close();
  } finally {
    server.stop();
  }
});
