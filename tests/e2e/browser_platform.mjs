// The platform screen of the dry web wizard in Chromium: brand icons, an unrecognized
// distribution with its repository choice, and a host without a usable package manager.
// Run by browser_platform.sh inside a private mount namespace.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startSetup } from './session_harness.mjs';
import {
  NARROW_VIEWPORT, assertNoSideScroll, launchBrowser, pageUrl, primaryButton, screenshot, stepOutput, title,
} from './browser_harness.mjs';

const binary = process.env.NORVEX_SETUP;
const releases = process.env.OS_RELEASE_DIR;
assert.ok(binary && releases && process.env.BROWSER_MOUNT_NAMESPACE === '1', 'run by browser_platform.sh');
// apt-get, dnf and zypper are looked for on this PATH; the dry run starts none of them.
const HOST_PATH = '/usr/local/bin:/usr/bin:/bin';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

function useOsRelease(name) {
  execFileSync('mount', ['--bind', join(releases, name), '/etc/os-release']);
}

// A dry server on the current /etc/os-release and a page on its platform screen.
async function platformScreen(t, path = HOST_PATH, contextOptions = {}) {
  const server = await startSetup({ command: [binary, '--dry'], cleanEnv: true, env: { PATH: path, LANG: 'C.UTF-8' } });
  const context = await browser.newContext(contextOptions);
  t.after(async () => { await context.close(); server.stop(); });
  const page = await context.newPage();
  const sent = [];
  page.on('websocket', (ws) => ws.on('framesent', ({ payload }) => sent.push(JSON.parse(payload))));
  await page.goto(pageUrl(server));
  await page.locator('.version').waitFor();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Platform' }).waitFor();
  await page.locator('table.facts').waitFor();
  return { page, sent };
}

for (const [release, brand, name] of [
  ['debian-12', 'debian', 'Debian GNU/Linux 12 (bookworm)'],
  ['rocky-9', 'rocky', null],
  ['opensuse-leap-15', 'opensuse', null],
  ['plainos', 'generic', 'plainos'],
]) {
  test(`${release} shows the ${brand} icon`, async (t) => {
    useOsRelease(release);
    const { page } = await platformScreen(t);
    assert.equal(await page.locator('.distro-icon').getAttribute('data-brand'), brand);
    if (name) assert.equal(await page.locator('.distro').innerText(), name);
  });
}

test('an unrecognized distribution needs a chosen and acknowledged repository path', async (t) => {
  useOsRelease('linuxmint-21');
  const { page, sent } = await platformScreen(t);
  await page.getByText('This distribution was not recognized').waitFor();
  assert.match(await page.locator('.notice-warning').innerText(),
    /Norvex does not publish a repository for this distribution\. You can select a repository built for a compatible distribution instead\. This combination is untested and unsupported\./);
  const path = page.getByLabel('Norvex repository');
  // Its UBUNTU_CODENAME names the release it is based on: that one is suggested first.
  assert.equal(await path.inputValue(), 'xUbuntu_22.04', 'the first suggestion is preselected');
  const options = await page.locator('#repo-os-paths option').evaluateAll((os) => os.map((o) => o.value));
  assert.deepEqual(options.slice(0, 3), ['xUbuntu_22.04', 'xUbuntu_26.04', 'xUbuntu_24.04']);
  assert.equal(options.length, new Set(options).size, 'each path is offered once');
  assert.ok(options.includes('EL_9'));
  assert.match(await page.locator('table.facts').innerText(), /Norvex repository\s+xUbuntu_22\.04/);
  assert.ok(await primaryButton(page).isDisabled(), 'not acknowledged yet');

  await path.fill('Custom_21');
  await path.press('Tab');
  assert.ok((await page.locator('#repo-os-paths option').evaluateAll((os) => os.map((o) => o.value))).includes('Custom_21'));
  await path.fill('xUbuntu_22.04');
  await page.getByLabel('I understand this combination is untested and unsupported.').check();
  assert.ok(await primaryButton(page).isEnabled());
  await path.fill('');
  assert.ok(await primaryButton(page).isDisabled(), 'no path, no way on');
  await path.fill('xUbuntu_22.04');
  await screenshot(page, 'platform-unsupported');

  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  await page.getByText('Packages will be installed from the xUbuntu_22.04 repository.').waitFor();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await primaryButton(page).click();
  await stepOutput(page, 'repository').filter({ hasText: '/xUbuntu_22.04/' }).waitFor({ state: 'attached' });
  const run = sent.find((r) => r.action === 'run');
  assert.deepEqual([run.step, run.distro, run.version, run.repo_os_path], ['repository', 'linuxmint', '21.3', 'xUbuntu_22.04']);
});

// Debian testing names no version: it gets the manual choice, and the chosen path is used.
test('a recognized distribution without a version gets the repository choice', async (t) => {
  useOsRelease('debian-testing');
  const { page, sent } = await platformScreen(t);
  // It says what is missing, not that it was not recognised.
  await page.getByText('The version of this distribution is not known').waitFor();
  assert.match(await page.locator('.notice-warning').innerText(),
    /was recognised \(ID=debian\), but \/etc\/os-release has no VERSION_ID/);
  assert.equal(await page.getByText('This distribution was not recognized').count(), 0);
  assert.equal(await page.getByLabel('Norvex repository').inputValue(), 'Debian_13');
  await page.getByLabel('I understand this combination is untested and unsupported.').check();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await primaryButton(page).click();
  await stepOutput(page, 'repository').filter({ hasText: '/Debian_13/' }).waitFor({ state: 'attached' });
  const run = sent.find((r) => r.action === 'run');
  assert.deepEqual([run.step, run.distro, run.version, run.repo_os_path], ['repository', 'debian', '', 'Debian_13']);
});

test('a host without a supported package manager cannot go on', async (t) => {
  useOsRelease('plainos');
  const empty = mkdtempSync(join(tmpdir(), 'no-tools-'));
  t.after(() => rmSync(empty, { recursive: true, force: true }));
  const { page } = await platformScreen(t, empty);
  const notice = page.locator('.notice-blocking');
  await notice.getByText('This system cannot be set up automatically').waitFor();
  assert.match(await notice.innerText(), /No supported package manager \(apt-get, dnf, yum or zypper\) could be determined for this system\./);
  assert.equal(await page.getByLabel('Norvex repository').count(), 0);
  assert.ok(await primaryButton(page).isDisabled());
  await screenshot(page, 'platform-blocked');
});

for (const [release, tools, notice] of [
  ['linuxmint-21', HOST_PATH, 'This distribution was not recognized'],
  ['plainos', null, 'This system cannot be set up automatically'],
]) {
  test(`at 360 px the platform screen of ${release} does not scroll sideways`, async (t) => {
    useOsRelease(release);
    const empty = mkdtempSync(join(tmpdir(), 'no-tools-'));
    t.after(() => rmSync(empty, { recursive: true, force: true }));
    const { page } = await platformScreen(t, tools ?? empty, { viewport: NARROW_VIEWPORT });
    await page.getByText(notice).waitFor();
    await assertNoSideScroll(page, release);
    await screenshot(page, `narrow-platform-${release}`);
  });
}
