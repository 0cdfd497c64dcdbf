// Debian's Chromium driven by playwright-core against the real norvex-setup web wizard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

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
export const stepOutput = (page, step) => page.locator(`li[data-step="${step}"] pre[role="log"]`);
export const STEP_NAMES = ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test'];

// Leaves the welcome, platform and repository screens with their primary buttons.
export async function walkToProgress(page) {
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Platform' }).waitFor();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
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
