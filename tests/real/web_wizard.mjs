// Walks the web wizard of a real host end to end in Chromium with the community
// repository, from the printed URL to the summary, and prints the password the summary
// shows as the last line ("password: <text>"). Run by scenario.sh inside the host's network
// namespace, so the page is on the host's loopback.
//   node web_wizard.mjs URL SCREENSHOT_DIR
import assert from 'node:assert/strict';
import {
  launchBrowser, primaryButton, screenshot, STEP_NAMES, title, walkToProgress,
} from '../e2e/browser_harness.mjs';

const COMMUNITY = 'Norvex Community (unsupported, community-maintained packages)';

const [url, screenshotDir] = process.argv.slice(2);
process.env.SCREENSHOT_DIR = screenshotDir;
// A real installation downloads nothing but still unpacks and starts PostgreSQL and Apache.
const INSTALL_TIMEOUT_MS = 300_000;

const browser = await launchBrowser();
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  await page.locator('.version').waitFor();
  await walkToProgress(page, COMMUNITY);
  await primaryButton(page).click();

  const summary = page.locator('.screen-nav .button.primary', { hasText: 'Show setup summary' });
  const retry = page.locator('.screen-nav .button.primary', { hasText: 'Retry' });
  await summary.or(retry).waitFor({ timeout: INSTALL_TIMEOUT_MS });
  await screenshot(page, 'web-wizard-progress');
  if (await retry.count()) {
    throw new Error(`a step failed:\n${await page.locator('main').innerText()}`);
  }
  for (const step of STEP_NAMES) {
    assert.equal(await page.locator(`li[data-step="${step}"] [aria-label="Completed"]`).count(), 1,
      `step ${step} is not completed`);
  }
  await summary.click();

  await title(page).filter({ hasText: 'Setup complete' }).waitFor();
  const card = page.locator('.credential-card');
  await card.getByRole('button', { name: 'Reveal' }).click();
  const password = await card.locator('[data-field="password"]').innerText();
  assert.equal(await card.locator('[data-field="username"]').innerText(), 'admin');
  await screenshot(page, 'web-wizard-summary');
  await page.getByRole('button', { name: 'Close setup wizard' }).click();
  await page.getByText('Setup wizard closed. You can close this browser tab now.').waitFor();
  console.log(`password: ${password}`);
} finally {
  await browser.close();
}
