// Walks the web wizard of a real host in Chromium with the community repository and
// records what the progress screen showed while the real package install ran: every value
// of the package step's bar (aria-valuenow) and the package named beside it. Then, on the
// summary, the step durations, and Download log saved to DOWNLOAD. Prints, one per line,
// "record: <the run record path the summary names>" and "password: <the shown password>".
// Run by scenarios/progress.sh inside the host's network namespace.
//   node progress_wizard.mjs URL SCREENSHOT_DIR DOWNLOAD
import assert from 'node:assert/strict';
import { copyFile } from 'node:fs/promises';
import {
  launchBrowser, primaryButton, screenshot, STEP_NAMES, title, walkToProgress,
} from '../e2e/browser_harness.mjs';

const COMMUNITY = 'Norvex Community (unsupported, community-maintained packages)';

const [url, screenshotDir, downloadPath] = process.argv.slice(2);
process.env.SCREENSHOT_DIR = screenshotDir;
const INSTALL_TIMEOUT_MS = 300_000;

// Runs in the page: every change of the package step's bar or of the package named.
function recordPackageProgress() {
  window.packageProgress = [];
  const record = () => {
    const bar = document.querySelector('[role="progressbar"][aria-label="Install packages progress"]');
    if (!bar) return;
    const seen = { value: bar.getAttribute('aria-valuenow'), item: document.querySelector('.work-item')?.textContent ?? '' };
    const last = window.packageProgress.at(-1);
    if (!last || last.value !== seen.value || last.item !== seen.item) window.packageProgress.push(seen);
  };
  new MutationObserver(record).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

const browser = await launchBrowser();
try {
  const context = await browser.newContext({ acceptDownloads: true });
  await context.addInitScript(recordPackageProgress);
  const page = await context.newPage();
  await page.goto(url);
  await page.locator('.version').waitFor();
  await walkToProgress(page, COMMUNITY);
  await primaryButton(page).click();
  // A picture of the package step at work, when the page shows it long enough to take one.
  page.locator('.work-item').filter({ hasText: /^Installing \S/ }).waitFor({ timeout: INSTALL_TIMEOUT_MS })
    .then(() => screenshot(page, 'progress-packages')).catch(() => {});
  const summary = page.locator('.screen-nav .button.primary', { hasText: 'Show setup summary' });
  const retry = page.locator('.screen-nav .button.primary', { hasText: 'Retry' });
  await summary.or(retry).waitFor({ timeout: INSTALL_TIMEOUT_MS });
  await screenshot(page, 'progress-done');
  if (await retry.count()) throw new Error(`a step failed:\n${await page.locator('main').innerText()}`);

  const seen = await page.evaluate(() => window.packageProgress);
  const values = seen.map((s) => s.value).filter((v) => v !== null).map(Number);
  console.error(`package progress seen: ${JSON.stringify(seen)}`);
  assert.ok(values.some((v) => v < 100), `no value below 100: ${values}`);
  assert.ok(values.includes(100), `the bar never reached 100: ${values}`);
  assert.ok(values.some((v, i) => values.slice(i + 1).some((later) => later > v)), `the bar never rose: ${values}`);
  const items = seen.map((s) => s.item).filter((item) => /^(Downloading|Installing) [a-z0-9][a-z0-9+.:-]*$/.test(item));
  assert.ok(items.some((item) => item !== 'Installing packages' && item !== 'Downloading packages'),
    `no package was named: ${JSON.stringify(seen.map((s) => s.item))}`);
  for (const step of STEP_NAMES) {
    assert.match(await page.locator(`li[data-step="${step}"] .step-time`).innerText(), /^\d/, `${step} shows no duration`);
  }
  await summary.click();

  await title(page).filter({ hasText: 'Setup complete' }).waitFor();
  const durations = await page.locator('.durations td').allInnerTexts();
  assert.equal(durations.length, STEP_NAMES.length);
  for (const text of durations) assert.match(text, /^\d+(\.\d s| min \d+ s| h \d+ min)$/);
  const record = (await page.locator('.run-record code').innerText()).trim();
  const card = page.locator('.credential-card');
  await card.getByRole('button', { name: 'Reveal' }).click();
  const password = await card.locator('[data-field="password"]').innerText();
  await page.locator('summary', { hasText: 'Installation log' }).click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download log' }).click()]);
  await copyFile(await download.path(), downloadPath);
  await screenshot(page, 'progress-summary');
  await page.getByRole('button', { name: 'Close setup wizard' }).click();
  await page.getByText('Setup wizard closed. You can close this browser tab now.').waitFor();
  console.log(`record: ${record}`);
  console.log(`password: ${password}`);
} finally {
  await browser.close();
}
